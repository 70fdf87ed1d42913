#include "update/file_copy.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "launcher/fs_utf8.h"

namespace tarnpro {

// Replaces target by the finished temporary file in one step (platform file).
bool ReplaceWithFile(const std::filesystem::path& temporary, const std::filesystem::path& target);

bool CopyFileKeepingTime(const std::string& source, const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path from = PathFromUtf8(source);
  const fs::path to = PathFromUtf8(target);
  fs::path temporary = to;
  temporary += ".novo";

  std::error_code ec;
  const auto modified = fs::last_write_time(from, ec);
  if (ec) return false;
  {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!in || !out) {
      out.close();
      fs::remove(temporary, ec);
      return false;
    }
    out << in.rdbuf();
    out.flush();
    if (!out || in.bad()) {
      out.close();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::last_write_time(temporary, modified, ec);
  if (ec || !ReplaceWithFile(temporary, to)) {
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace tarnpro
