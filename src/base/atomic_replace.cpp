/*
 * Writes and copies files by way of a temporary file beside the target, and clears away such files
 * when an earlier run was cut short. Both writers keep one order: create the temporary file, fill
 * and flush it, copy the permissions onto it, then rename it, so the target is not touched before
 * the last step.
 */
#include "base/atomic_replace.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

#include "base/fs_utf8.h"

namespace tarnpro {

namespace {

// Takes the digits at the start of text off; false when there are none.
bool DropLeadingDigits(std::string_view& text) {
  const std::size_t before = text.size();
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') text.remove_prefix(1);
  return text.size() < before;
}

// "<file_name>.<digits>-<digits>.tmp", as CreateTemporaryFileBeside names the
// temporary files of file_name.
bool IsTemporaryFileOf(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name)) return false;
  name.remove_prefix(file_name.size());
  if (!name.starts_with('.')) return false;
  name.remove_prefix(1);
  if (!DropLeadingDigits(name) || !name.starts_with('-')) return false;
  name.remove_prefix(1);
  // For "a.ini", the name "a.ini.42-0.tmp" passes, while "a.ini.42-.tmp" has no second number and
  // "a.ini.42-0.tmp.bak" has text left over.
  return DropLeadingDigits(name) && name == ".tmp";
}

}  // namespace

void RemoveLeftoverTemporaryFiles(const std::vector<std::string>& files) {
  namespace fs = std::filesystem;
  // File names by folder, so that each folder is listed once.
  std::map<fs::path, std::vector<std::string>> names_by_folder;
  for (const std::string& file : files) {
    const fs::path path = PathFromUtf8(file);
    names_by_folder[path.parent_path()].push_back(Utf8FromPath(path.filename()));
  }
  for (const auto& [folder, names] : names_by_folder) {
    std::error_code ec;
    // An empty parent path means the current folder. A folder that cannot be listed sets ec, which
    // skips the loop.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = Utf8FromPath(it->path().filename());
      const bool ours = std::any_of(names.begin(), names.end(), [&](const std::string& file_name) {
        return IsTemporaryFileOf(name, file_name);
      });
      std::error_code status_error;
      if (!ours || !it->is_regular_file(status_error)) continue;
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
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
    // The permissions come after the content: a read-only mode copied earlier could make opening
    // the temporary file for writing fail.
    detail::CopyFileMode(FileExists(target) ? target : source, tmp);
    ReplaceFileAtomically(tmp, target);
  } catch (...) {
    DeleteFileIfPresent(tmp);
    throw;
  }
}

}  // namespace tarnpro
