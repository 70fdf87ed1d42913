#include "base/whole_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/error.h"
#include "base/fs_utf8.h"

namespace tarnpro {

std::string ReadWholeFile(const std::string& path, std::int64_t max_bytes) {
  const auto refused = [&path](const std::string& reason) {
    return Error("Cannot read file \"" + path + "\": " + reason);
  };
  const std::filesystem::path native = PathFromUtf8(path);
  std::error_code ec;
  const auto status = std::filesystem::status(native, ec);
  if (status.type() == std::filesystem::file_type::not_found) throw refused("no such file");
  if (ec) throw refused(ec.message());
  if (std::filesystem::is_directory(status)) throw refused("it is a folder");
  errno = 0;
  std::ifstream in(native, std::ios::binary);
  if (!in) throw refused(errno != 0 ? std::generic_category().message(errno) : "cannot open");
  std::string bytes;
  char buffer[16384];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    if (static_cast<std::uint64_t>(bytes.size() + got) > static_cast<std::uint64_t>(max_bytes)) {
      throw refused("larger than " + std::to_string(max_bytes) + " bytes");
    }
    bytes.append(buffer, got);
  }
  if (in.bad()) throw refused("read error");
  return bytes;
}

}  // namespace tarnpro
