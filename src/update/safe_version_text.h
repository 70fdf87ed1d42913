// Whether a remote version text can go into the names the launcher makes of
// it: the archive's, the patch's and their URLs.
#pragma once

#include <cstddef>
#include <string>

namespace tarnpro {

// The longest name of one file that NTFS (255 UTF-16 units) and the host's
// file systems (255 bytes) both take.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// True when a remote version text can be part of a file name and a URL
// without changing what they name: no "/", "\", ":", "..", control
// character, or character that Windows forbids in file names.
bool IsSafeVersionText(const std::string& text);

}  // namespace tarnpro
