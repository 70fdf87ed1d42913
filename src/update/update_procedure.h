// The check for newer versions of the suite and their installation.
#pragma once

#include <string>

#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

inline constexpr const char* kUnpackingTitle = "Descompactando atualizações.....";
inline constexpr const char* kUpdatingFileTitle = "Atualizando Arquivo ";
inline constexpr const char* kUpdatingLauncherTitle =
    "Atualizando executavel inicializador do sistema.....";

// True when a remote version text can be part of a file name and a URL
// without changing what they name: no "/", "\", ":", "..", control
// character, or character that Windows forbids in file names.
bool IsSafeVersionText(const std::string& text);

// entry name + "_" + remote version text + ".zip".
std::string UpdateArchiveName(const SystemTable& table, int entry);

// Reachability, manifest, decision, consent, in-use pass, install pass, and
// the launch routine at the end of every ordinary path. Returns without
// launching when the manifest could not be fetched or a suite executable is
// in use. Raises Error for what it does not foresee (a damaged archive, an
// entry that cannot be written, a settings file that cannot be written).
void UpdateProcedure(SystemTable& table, UpdateContext& context);

}  // namespace tarnpro
