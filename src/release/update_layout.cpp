#include "release/update_layout.h"

#include <algorithm>
#include <vector>

#include "base/windows_name_characters.h"
#include "formats/zip_reader.h"

namespace tarnpro {

std::string DependencyServerPath(const DependencyFile& file, const std::string& platform_folder) {
  return std::string(file.product_folder) + platform_folder + "/" + file.name;
}

std::string UpdateArchiveName(const std::string& entry, const std::string& version_text) {
  return entry + "_" + version_text + ".zip";
}

std::string ArchivePath(const std::string& entry, const std::string& version_text) {
  return kRemoteUpdateFolder + UpdateArchiveName(entry, version_text);
}

bool HoldsEntryExecutable(const std::string& archive_file, const std::string& entry) {
  const std::vector<ZipEntryInfo> members = ListZipEntries(archive_file);
  return std::any_of(members.begin(), members.end(), [&](const ZipEntryInfo& member) {
    return !member.is_folder && member.name == entry + ".exe";
  });
}

std::string DeltaFileName(const ReleaseDelta& delta) {
  return delta.entry + "_" + delta.from + "_" + delta.to +
         (delta.format == 2 ? ".delta2" : ".delta");
}

std::string DeltaPath(const ReleaseDelta& delta) {
  return kRemoteUpdateFolder + DeltaFileName(delta);
}

bool IsSafeVersionText(const std::string& text) {
  if (text.find("..") != std::string::npos) return false;
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return c == '/' || c == '\\' || IsForbiddenInWindowsName(c); });
}

std::size_t EntryIndexOf(const std::string& entry) {
  return static_cast<std::size_t>(std::find(kEntryNames.begin(), kEntryNames.end(), entry) -
                                  kEntryNames.begin());
}

}  // namespace tarnpro
