#include "config/settings_file.h"

#include <filesystem>
#include <system_error>

#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/ini_file.h"
#include "base/same_file.h"
#include "base/support_log.h"
#include "config/launcher_settings.h"

namespace tarnpro {

namespace {

// True when files named in the versions folder would land in the base
// folder itself: each update would then delete the installed program before
// its download, and a failed download would leave none.
bool NamesTheBaseFolder(const std::string& versions_folder, const std::string& base_folder) {
  const std::filesystem::path probe = PathFromUtf8(versions_folder + "x");
  if (probe.filename() != "x") return false;
  return IsSameFile(Utf8FromPath(probe.parent_path()), base_folder);
}

}  // namespace

void ReadSettings(const std::string& base_folder, LocalSettings& out) {
  IniFile ini(base_folder + kSettingsFileName);
  const std::string default_folder = WithSeparator(base_folder + "versoes");
  out.versions_folder = ini.ReadString(kSettingsSection, "VERSOES", default_folder);
  out.update_check = ini.ReadString(kSettingsSection, "ATUALIZA", "S") == "S";
  Log("settings ", base_folder + kSettingsFileName,
      FileExists(base_folder + kSettingsFileName) ? "" : " (missing: defaults)");
  Log("setting VERSOES: ",
      ini.Read(kSettingsSection, "VERSOES") ? out.versions_folder : "default " + default_folder);
  Log("setting ATUALIZA: ", ini.Read(kSettingsSection, "ATUALIZA").value_or("default S"),
      " -> update check ", out.update_check ? "on" : "off");
  out.launcher = ReadLauncherSettings(ini);
  if (!FolderExists(out.versions_folder) || NamesTheBaseFolder(out.versions_folder, base_folder)) {
    // Whether the folder could be made shows later, when files go into it.
    std::error_code ignored;
    std::filesystem::create_directory(PathFromUtf8(default_folder), ignored);
    out.versions_folder = default_folder;
    Log("versions folder missing, ", default_folder, " used and written to VERSOES");
    ini.WriteString(kSettingsSection, "VERSOES", default_folder);
  }
}

void WriteLauncherHandOverMark(const std::string& base_folder) {
  IniFile(base_folder + kSettingsFileName)
      .WriteString(kSettingsSection, "ATUALIZAINICIALIZADOR", "S");
}

}  // namespace tarnpro
