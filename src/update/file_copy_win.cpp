#include <windows.h>

#include <filesystem>

namespace tarnpro {

// MoveFileEx with REPLACE_EXISTING fails while the target runs or is locked,
// which leaves the installed executable untouched.
bool ReplaceWithFile(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  return MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace tarnpro
