#include "update/file_copy.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/atomic_replace.h"
#include "base/fs_utf8.h"

namespace tarnpro {

namespace {

bool CopyBytes(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  out << in.rdbuf();
  out.flush();
  return out.good() && !in.bad();
}

}  // namespace

bool CopyFileKeepingTime(const std::string& source, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto modified = fs::last_write_time(PathFromUtf8(source), ec);
  if (ec) return false;
  std::string temporary;
  try {
    temporary = CreateTemporaryFileBeside(target);
    if (!CopyBytes(PathFromUtf8(source), PathFromUtf8(temporary))) {
      DeleteFileIfPresent(temporary);
      return false;
    }
    fs::last_write_time(PathFromUtf8(temporary), modified, ec);
    if (ec) {
      DeleteFileIfPresent(temporary);
      return false;
    }
    // Fails while the target runs or is locked; the old executable then stays.
    ReplaceFileAtomically(temporary, target);
    return true;
  } catch (const std::exception&) {
    if (!temporary.empty()) DeleteFileIfPresent(temporary);
    return false;
  }
}

}  // namespace tarnpro
