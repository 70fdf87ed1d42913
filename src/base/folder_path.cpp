/*
 * Splits and joins paths as plain text, without asking the file system. FolderPart and NamePart
 * cut at the same place and the folder keeps its separator, so the two strung together give the
 * path back.
 */
#include "base/folder_path.h"

#include <algorithm>

#include "base/platform.h"

namespace tarnpro {

bool EndsInSeparator(std::string_view folder) {
  return !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
}

std::string WithSeparator(std::string_view folder) {
  std::string text(folder);
  // An empty folder stays empty, so joining "" and "a.ini" gives the relative "a.ini" and not a
  // path from the root.
  if (!text.empty() && !EndsInSeparator(text)) text += kPathSeparator;
  return text;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path = WithSeparator(folder);
  path += name;
  return path;
}

namespace {

// Where the folder part of the path ends: just past its last separator, 0
// when it holds none.
std::size_t FolderPartLength(std::string_view path) {
#if defined(TARNPRO_WINDOWS)
  // A drive's colon ends the folder part too: "C:a.ini" splits into "C:" and "a.ini".
  const std::size_t last = path.find_last_of("\\/:");
#else
  const std::size_t last = path.find_last_of('/');
#endif
  return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace

std::string FolderPart(std::string_view path) {
  return std::string(path.substr(0, FolderPartLength(path)));
}

std::string NamePart(std::string_view path) {
  return std::string(path.substr(FolderPartLength(path)));
}

std::string PlatformForm(std::string_view relative_path) {
  std::string path(relative_path);
  std::replace(path.begin(), path.end(), '/', kPathSeparator);
  return path;
}

}  // namespace tarnpro
