/*
 * Converts between the server folder's paths, version texts and manifest bytes. ArchivePath does
 * not check its version text, so VersionTextProblem has to pass it first, as verify does for each
 * line from ManifestEntries. Relative paths keep "/" until ServerFile puts them below the folder.
 */
#include "server_layout.h"

#include <algorithm>

#include "base/platform.h"
#include "formats/manifest_lines.h"

namespace tarnpro::publish {

std::string ArchivePath(const std::string& entry, const std::string& version_text) {
  return "tarnpro/" + entry + "_" + version_text + ".zip";
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string VersionTextProblem(const std::string& version_text) {
  if (version_text.empty()) return "it is empty";
  // Plain ASCII ranges, so the locale cannot let accented letters through.
  const bool allowed = std::all_of(version_text.begin(), version_text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == '_';
  });
  if (!allowed) return "only letters, digits, \".\", \"-\" and \"_\" may name an archive";
  if (version_text.find("..") != std::string::npos) return "it holds \"..\"";
  if (version_text.back() == '.') return "it ends in \".\"";
  return "";
}

std::array<std::string, 4> ManifestEntries(const std::string& manifest_bytes) {
  const std::vector<std::string> lines = ManifestLines(manifest_bytes);
  std::array<std::string, 4> entries;
  for (std::size_t i = 0; i < entries.size() && i < lines.size(); ++i) entries[i] = lines[i];
  return entries;
}

std::string ManifestText(const std::array<std::string, 4>& lines) {
  std::string text;
  // An empty entry still gets its CR LF, which keeps later entries on their own lines.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string ServerFile(const std::string& server_folder, const std::string& relative_path) {
  std::string path = server_folder;
  // An empty folder gets no separator, since one would turn the relative path into a rooted one.
  if (!path.empty() && path.back() != '/' && path.back() != kPathSeparator) path += kPathSeparator;
  for (char c : relative_path) path += c == '/' ? kPathSeparator : c;
  return path;
}

}  // namespace tarnpro::publish
