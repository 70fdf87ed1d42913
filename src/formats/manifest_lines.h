// The version manifest "versao.txt": one version text per line, in system
// table order. What the launcher and the publishing tool both read of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnpro {

inline constexpr const char* kManifestName = "versao.txt";
// A manifest is a few short lines; a larger answer is not one and is never
// delivered (nor read).
inline constexpr std::int64_t kMaxManifestBytes = 64 * 1024;

// The lines of a manifest's bytes: a line ends at LF, CR or CR LF, the last
// needs no end, Ctrl-Z (26) ends the text, nothing is trimmed.
std::vector<std::string> ManifestLines(const std::string& bytes);

}  // namespace tarnpro
