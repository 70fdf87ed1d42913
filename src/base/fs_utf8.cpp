/*
 * Converts UTF-8 texts to file-system paths and back and asks about files through them, taking
 * system failures as error codes in place of exceptions.
 */
#include "base/fs_utf8.h"

#include <system_error>

namespace tarnpro {

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  // A plain char string would be read in the system's code page on Windows; char8_t marks the text
  // as UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::optional<std::int64_t> FileSizeOf(const std::string& utf8) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(PathFromUtf8(utf8), ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

bool FileExists(const std::string& utf8) {
  std::error_code ec;
  return std::filesystem::is_regular_file(PathFromUtf8(utf8), ec);
}

bool FolderExists(const std::string& utf8) {
  std::error_code ec;
  return std::filesystem::is_directory(PathFromUtf8(utf8), ec);
}

std::string PartialPathOf(const std::string& final_path) {
  return final_path + std::string(kPartSuffix);
}

bool DeleteFileIfPresent(const std::string& utf8) {
  std::error_code ec;
  const auto path = PathFromUtf8(utf8);
  std::filesystem::remove(path, ec);
  // Looks again because remove also returns false when nothing was there; symlink_status does not
  // follow links, so a dangling one still counts as present.
  return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace tarnpro
