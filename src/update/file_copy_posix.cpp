/*
 * Moves the finished temporary file onto the target's name with one rename, which needs both on
 * the same file system.
 */
#include <cstdio>
#include <filesystem>

namespace tarnpro {

bool ReplaceWithFile(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  return std::rename(temporary.c_str(), target.c_str()) == 0;
}

}  // namespace tarnpro
