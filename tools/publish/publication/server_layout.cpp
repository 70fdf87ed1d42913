/*
 * Translates between what a publishing command names and what lies in the server folder: entry
 * names to table positions, archive file names to version texts, manifest bytes to one line per
 * entry and back. The position from EntryIndex follows the same table order as the manifest lines,
 * so it can index a ManifestEntryLines. Paths in the folder are built by ServerFile, which takes
 * "/" paths and returns the platform's form.
 */
#include "server_layout.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "formats/manifest_lines.h"
#include "nearest_name.h"
#include "options.h"

namespace tarnpro::publish {

std::size_t EntryIndex(const std::string& entry) {
  const auto found = std::find(kEntryNames.begin(), kEntryNames.end(), entry);
  if (found == kEntryNames.end()) {
    const std::string nearby =
        DidYouMean(entry, std::vector<std::string>(kEntryNames.begin(), kEntryNames.end()));
    throw UsageError("Unknown entry \"" + entry + "\"" +
                     (nearby.empty() ? " (TarnProSis, TarnPDV, TarnPro or QuovaBackUp)" : nearby));
  }
  return static_cast<std::size_t>(found - kEntryNames.begin());
}

std::vector<std::string> ArchivedVersions(const std::string& server_folder,
                                          const std::string& entry) {
  namespace fs = std::filesystem;
  std::vector<std::string> versions;
  std::error_code ec;
  // The error_code forms of the constructor and of increment don't throw; a failure of either ends
  // the loop and is raised after it. A folder that cannot be opened is therefore an Error, not an
  // empty list.
  fs::directory_iterator it(PathFromUtf8(ServerFile(server_folder, kRemoteUpdateFolder)), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::optional<std::string> version =
        ArchiveVersionInName(Utf8FromPath(it->path().filename()), entry);
    // Kept apart from ec, so an item whose status cannot be read is skipped without ending the
    // listing. A folder named like an archive is skipped too.
    std::error_code status_error;
    if (version && it->is_regular_file(status_error)) versions.push_back(std::move(*version));
  }
  if (ec)
    throw Error("Cannot list " + ServerFile(server_folder, kRemoteUpdateFolder) + ": " +
                ec.message());
  return versions;
}

std::string VersionTextProblem(const std::string& version_text) {
  if (version_text.empty()) return "it is empty";
  // Spelled-out ASCII ranges don't depend on the locale, and they refuse each byte of a non-ASCII
  // letter.
  const bool allowed = std::all_of(version_text.begin(), version_text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == '_';
  });
  if (!allowed) return "only letters, digits, \".\", \"-\" and \"_\" may name an archive";
  if (version_text.find("..") != std::string::npos) return "it holds \"..\"";
  if (version_text.back() == '.') return "it ends in \".\"";
  return "";
}

ManifestEntryLines ManifestEntries(const std::string& manifest_bytes) {
  const std::vector<std::string> lines = ManifestLines(manifest_bytes);
  ManifestEntryLines entries;
  // Stops at the shorter of the two: from a manifest of two lines the remaining entries stay "",
  // and lines beyond the table are dropped.
  for (std::size_t i = 0; i < entries.size() && i < lines.size(); ++i) entries[i] = lines[i];
  return entries;
}

std::string ManifestText(const ManifestEntryLines& lines) {
  std::string text;
  // An empty line is still written as a bare CR LF, which keeps the entries after it in their
  // places.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string ServerFile(const std::string& server_folder, const std::string& relative_path) {
  return JoinPath(server_folder, PlatformForm(relative_path));
}

}  // namespace tarnpro::publish
