// Which keys a verified release file makes an installation trust.
#pragma once

#include <string>
#include <vector>

#include "formats/release_file.h"

namespace tarnpro {

// True when the key (a base64 line) is among the keys.
bool ListsKey(const std::vector<std::string>& keys, const std::string& key);

// The keys an installation trusts once it verified the release file: the
// listed ones, then the announced ones of a rotation, each once. They verify
// every signed file of the publication (archives, dependency files) and the
// next release file.
std::vector<std::string> KeysToTrust(const ReleaseFile& release);

}  // namespace tarnpro
