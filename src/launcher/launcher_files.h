// The files the launcher itself writes, so that a start-up sweep removes
// what an interrupted write of them left and nothing of anyone else's.
#pragma once

#include <string>
#include <vector>

namespace tarnpro {

// The loading animation written beside the launcher when it is missing.
inline constexpr const char* kLoadingPictureName = "loading.gif";

// Full paths of every file the launcher writes through a temporary file or
// may in future: the settings file, the loading animation, the support log
// and the dependency files in the base folder, and the executable of each
// suite entry it installs (base folder + install subfolder + name + ".exe";
// its own is never written by it, only left in the versions folder).
std::vector<std::string> FilesTheLauncherWrites(const std::string& base_folder,
                                                const std::vector<std::string>& entry_names,
                                                const std::vector<std::string>& install_subfolders,
                                                const std::string& launcher_entry_name);

// Full paths of what an apply or unpack cut short leaves of each entry's new
// executable in the versions folder (versions folder + name + ".exe.part"):
// removed at every start of a launcher that holds the update lock, since the
// entry may never be installed again (its version halted, or already there).
std::vector<std::string> PartialExecutablesInVersions(const std::string& versions_folder,
                                                      const std::vector<std::string>& entry_names);

}  // namespace tarnpro
