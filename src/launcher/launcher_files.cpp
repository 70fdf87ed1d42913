/*
 * Builds the path lists for the start-up sweep and touches no file itself; the caller does the
 * removing. Paths are joined as plain text, so each folder passed in must end with its separator.
 */
#include "launcher/launcher_files.h"

#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "config/installation_file.h"
#include "config/release_state.h"
#include "config/settings_file.h"
#include "release/update_layout.h"

namespace tarnpro {

std::vector<std::string> FilesTheLauncherWrites(const std::string& base_folder,
                                                const std::vector<std::string>& entry_names,
                                                const std::vector<std::string>& install_subfolders,
                                                const std::string& launcher_entry_name) {
  std::vector<std::string> files = {
      base_folder + kSettingsFileName, base_folder + kLoadingPictureName,
      base_folder + kSupportLogFileName, base_folder + kReleaseStateFileName,
      base_folder + kInstallationFileName};
  for (const DependencyFile& file : kDependencyFiles) files.push_back(base_folder + file.name);
  for (std::size_t entry = 0; entry < entry_names.size(); ++entry) {
    if (entry_names[entry] == launcher_entry_name) continue;
    // A list shorter than entry_names counts as empty subfolders, which puts those executables
    // directly in the base folder.
    const std::string subfolder =
        entry < install_subfolders.size() ? install_subfolders[entry] : "";
    files.push_back(base_folder + subfolder + entry_names[entry] + ".exe");
  }
  return files;
}

std::vector<std::string> PartialExecutablesInVersions(const std::string& versions_folder,
                                                      const std::vector<std::string>& entry_names) {
  std::vector<std::string> files;
  // Without a folder the names would be relative, and the caller would delete from whatever the
  // current directory is.
  if (versions_folder.empty()) return files;
  for (const std::string& name : entry_names) {
    files.push_back(PartialPathOf(versions_folder + name + ".exe"));
  }
  return files;
}

}  // namespace tarnpro
