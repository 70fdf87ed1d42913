// The local settings file ConfLocais.ini in the base folder.
#pragma once

#include <string>

#include "config/launcher_settings.h"

namespace tarnpro {

inline constexpr const char* kSettingsFileName = "ConfLocais.ini";
inline constexpr const char* kSettingsSection = "BASEDADOS";

// What the settings file gives the launcher window.
struct LocalSettings {
  std::string versions_folder;
  bool update_check = false;
  LauncherSettings launcher;
};

// Reads the versions folder and the update check flag of the base folder's
// settings file (base_folder ends with a separator) into out and,
// when no folder exists at the versions folder path, or the path names the
// base folder itself, creates base folder + "versoes" + separator and writes
// it as VERSOES. Also reads the
// launcher's own settings. Raises Error when the write fails.
// Fields are filled as they are read, so what was read before a failed
// write stays in out.
void ReadSettings(const std::string& base_folder, LocalSettings& out);

// Writes ATUALIZAINICIALIZADOR = "S" in section BASEDADOS. Raises Error when
// the write fails.
void WriteLauncherHandOverMark(const std::string& base_folder);

}  // namespace tarnpro
