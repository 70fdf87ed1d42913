/*
 * Fills the window's folder, update flag and launcher settings from the local ini file, and writes
 * two entries back to it: a replaced versions folder and the hand-over mark. ReadSettings needs
 * base_folder set beforehand, ending in a separator, since file and folder names are appended to
 * it directly.
 */
#include "state/settings_file.h"

#include <filesystem>
#include <system_error>

#include "base/fs_utf8.h"
#include "base/ini_file.h"
#include "base/platform.h"
#include "base/support_log.h"
#include "state/launcher_settings.h"
#include "state/uprincipal.h"

namespace tarnpro {

void ReadSettings(Tfprincipal& window) {
  IniFile ini(window.base_folder + kSettingsFileName);
  const std::string default_folder = window.base_folder + "versoes" + kPathSeparator;
  window.versions_folder = ini.ReadString(kSettingsSection, "VERSOES", default_folder);
  // A missing entry counts as "S", so checking is on by default; "N" or a lower-case "s" turns it
  // off.
  window.update_check = ini.ReadString(kSettingsSection, "ATUALIZA", "S") == "S";
  Log("settings ", window.base_folder + kSettingsFileName,
      FileExists(window.base_folder + kSettingsFileName) ? "" : " (missing: defaults)");
  Log("setting VERSOES: ",
      ini.Read(kSettingsSection, "VERSOES") ? window.versions_folder : "default " + default_folder);
  Log("setting ATUALIZA: ", ini.Read(kSettingsSection, "ATUALIZA").value_or("default S"),
      " -> update check ", window.update_check ? "on" : "off");
  // Read before the folder is repaired, so these settings are in place even when the write below
  // raises.
  window.settings = ReadLauncherSettings(ini);
  if (!FolderExists(window.versions_folder)) {
    // Whether the folder could be made shows later, when files go into it.
    std::error_code ignored;
    // Makes one level only, so the base folder must already exist.
    std::filesystem::create_directory(PathFromUtf8(default_folder), ignored);
    window.versions_folder = default_folder;
    Log("versions folder missing, ", default_folder, " used and written to VERSOES");
    ini.WriteString(kSettingsSection, "VERSOES", default_folder);
  }
}

void WriteLauncherHandOverMark(const std::string& base_folder) {
  IniFile(base_folder + kSettingsFileName)
      .WriteString(kSettingsSection, "ATUALIZAINICIALIZADOR", "S");
}

}  // namespace tarnpro
