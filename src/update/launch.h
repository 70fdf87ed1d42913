// Starting the suite's main executable and ending the launcher.
#pragma once

#include <string>

#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

// base folder + entry name of entry 0 + ".exe".
std::string MainExecutablePath(const SystemTable& table, const std::string& base_folder);

// When the main executable exists: status "Iniciando sistema.....", pending
// messages processed, 1000 ms wait, the program started by its full path
// without arguments and without waiting, and the application asked to end.
// Otherwise shows "Arquivo executável do sistema não encontrado" and returns.
// Raises Error when the system refuses to start the program (the end request
// is then skipped).
void LaunchSystem(const SystemTable& table, const UpdateContext& context);

}  // namespace tarnpro
