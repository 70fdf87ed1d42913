#include "base/atomic_replace.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/fs_utf8.h"

namespace tarnpro {

namespace {

// Takes the digits at the end of text off; false when there are none.
bool DropDigits(std::string_view& text) {
  const std::size_t before = text.size();
  while (!text.empty() && text.back() >= '0' && text.back() <= '9') text.remove_suffix(1);
  return text.size() < before;
}

// "<name>.<digits>-<digits>.tmp", as CreateTemporaryFileBeside names them.
bool IsTemporaryFileName(std::string_view name) {
  if (!name.ends_with(".tmp")) return false;
  name.remove_suffix(4);
  if (!DropDigits(name) || !name.ends_with('-')) return false;
  name.remove_suffix(1);
  if (!DropDigits(name) || !name.ends_with('.')) return false;
  name.remove_suffix(1);
  return !name.empty();
}

}  // namespace

void RemoveLeftoverTemporaryFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code status_error;
    if (!it->is_regular_file(status_error)) continue;
    if (!IsTemporaryFileName(Utf8FromPath(it->path().filename()))) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

void WriteFileAtomically(const std::string& target, const std::string& bytes) {
  const std::string tmp = CreateTemporaryFileBeside(target);
  try {
    detail::WriteAndFlush(tmp, bytes);
    detail::CopyFileMode(target, tmp);
    ReplaceFileAtomically(tmp, target);
  } catch (...) {
    DeleteFileIfPresent(tmp);
    throw;
  }
}

void CopyFileAtomically(const std::string& source, const std::string& target) {
  const std::string tmp = CreateTemporaryFileBeside(target);
  try {
    detail::CopyAndFlush(source, tmp);
    detail::CopyFileMode(FileExists(target) ? target : source, tmp);
    ReplaceFileAtomically(tmp, target);
  } catch (...) {
    DeleteFileIfPresent(tmp);
    throw;
  }
}

}  // namespace tarnpro
