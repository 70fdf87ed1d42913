// Whether two paths name the same file or folder, however they are spelt.
#pragma once

#include <string>

namespace tarnpro {

// True when both paths (UTF-8) exist and name the same file or folder: the
// same device and inode on POSIX, the same volume and file index on
// Windows. Never raises.
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace tarnpro
