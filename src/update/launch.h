// Starting the suite's main executable.
#pragma once

#include <string>

#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

// base folder + entry name of entry 0 + ".exe".
std::string MainExecutablePath(const SystemTable& table, const std::string& base_folder);

// When the main executable exists: the starting notice, pending messages
// processed, 1000 ms wait, the program started by its full path without
// arguments and without waiting; returns true, and the caller ends the
// launcher. Otherwise tells of the missing main program and returns false.
// Raises Error when the system refuses to start the program.
bool LaunchSystem(const SystemTable& table, const UpdateContext& context);

}  // namespace tarnpro
