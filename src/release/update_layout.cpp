/*
 * Builds the names and server paths of archives, patches and dependency files, and reads versions
 * back out of such names. The path builders prefix the remote folder to what the name builders
 * return, and both readers share one helper that strips entry and suffix. Building checks nothing,
 * so unsafe version text passes straight into a path unless IsSafeVersionText is asked first.
 */
#include "release/update_layout.h"

#include <algorithm>
#include <vector>

#include "formats/windows_name_characters.h"
#include "formats/zip_reader.h"

namespace tarnpro {

std::string DependencyServerPath(const DependencyFile& file, const std::string& platform_folder) {
  return std::string(file.product_folder) + platform_folder + "/" + file.name;
}

std::string UpdateArchiveName(const std::string& entry, const std::string& version_text) {
  return entry + "_" + version_text + std::string(kArchiveSuffix);
}

std::string ArchivePath(const std::string& entry, const std::string& version_text) {
  return kRemoteUpdateFolder + UpdateArchiveName(entry, version_text);
}

bool HoldsEntryExecutable(const std::string& archive_file, const std::string& entry) {
  const std::vector<ZipEntryInfo> members = ListZipEntries(archive_file);
  // The whole member name must match, case included, so an executable inside a subfolder does not
  // count.
  return std::any_of(members.begin(), members.end(), [&](const ZipEntryInfo& member) {
    return !member.is_folder && member.name == entry + ".exe";
  });
}

std::string DeltaFileName(const ReleaseDelta& delta) {
  return delta.entry + "_" + delta.from + "_" + delta.to +
         std::string(delta.format == 2 ? kExePatchSuffix : kPatchSuffix);
}

std::string DeltaPath(const ReleaseDelta& delta) {
  return kRemoteUpdateFolder + DeltaFileName(delta);
}

namespace {

// What lies between "ENTRY_" and the suffix, when the name is so made and
// that is not empty.
std::optional<std::string_view> BetweenEntryAndSuffix(std::string_view file_name,
                                                      std::string_view entry,
                                                      std::string_view suffix) {
  // The size test comes first: it keeps the index below in range and demands at least one
  // character between. For "TarnPro_1.2.zip", 15 exceeds 7 + 1 + 4, leaving "1.2";
  // "TarnProSis_1.2.zip" fails for "TarnPro" because 'S' stands where '_' must.
  if (file_name.size() <= entry.size() + 1 + suffix.size() || !file_name.starts_with(entry) ||
      file_name[entry.size()] != '_' || !file_name.ends_with(suffix)) {
    return std::nullopt;
  }
  return file_name.substr(entry.size() + 1, file_name.size() - entry.size() - 1 - suffix.size());
}

}  // namespace

std::optional<std::string> ArchiveVersionInName(std::string_view file_name,
                                                std::string_view entry) {
  const auto version = BetweenEntryAndSuffix(file_name, entry, kArchiveSuffix);
  if (!version) return std::nullopt;
  return std::string(*version);
}

bool IsPatchFileName(std::string_view file_name) {
  return file_name.ends_with(kPatchSuffix) || file_name.ends_with(kExePatchSuffix);
}

std::optional<std::string> PatchTargetInName(std::string_view file_name, std::string_view entry) {
  for (const std::string_view suffix : {kPatchSuffix, kExePatchSuffix}) {
    const auto versions = BetweenEntryAndSuffix(file_name, entry, suffix);
    if (!versions) continue;
    // "1.0_1.1" is cut at 3 and gives "1.1"; an underscore inside the first version would move the
    // cut, so "1_0_1.1" gives "0_1.1".
    const std::size_t cut = versions->find('_');
    if (cut == std::string_view::npos || cut + 1 == versions->size()) return std::nullopt;
    return std::string(versions->substr(cut + 1));
  }
  return std::nullopt;
}

bool IsSafeVersionText(const std::string& text) {
  // Two dots together are refused anywhere, even in "1..2"; single dots pass, and so does empty
  // text.
  if (text.find("..") != std::string::npos) return false;
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return c == '/' || c == '\\' || IsForbiddenInWindowsName(c); });
}

std::size_t EntryIndexOf(const std::string& entry) {
  // An unknown entry yields the array's size, so check the result before indexing with it.
  return static_cast<std::size_t>(std::find(kEntryNames.begin(), kEntryNames.end(), entry) -
                                  kEntryNames.begin());
}

}  // namespace tarnpro
