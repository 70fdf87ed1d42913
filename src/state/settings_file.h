// The local settings file ConfLocais.ini in the base folder.
#pragma once

#include <string>

namespace tarnpro {

class Tfprincipal;

inline constexpr const char* kSettingsFileName = "ConfLocais.ini";
inline constexpr const char* kSettingsSection = "BASEDADOS";
inline constexpr const char* kLauncherSection = "INICIALIZADOR";

// Reads the versions folder and the update check flag into the window and,
// when no folder exists at the versions folder path, or the path names the
// base folder itself, creates base folder + "versoes" + separator and writes
// it as VERSOES. Also reads the
// launcher's own settings. Raises Error when the write fails.
void ReadSettings(Tfprincipal& window);

// Writes ATUALIZAINICIALIZADOR = "S" in section BASEDADOS. Raises Error when
// the write fails.
void WriteLauncherHandOverMark(const std::string& base_folder);

}  // namespace tarnpro
