/*
 * Starts the suite's main executable, which is entry 0 in the base folder, after a short notice.
 * If the file is missing, it tells the user and starts nothing.
 */
#include "update/launch.h"

#include "base/fs_utf8.h"
#include "base/process_start.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "update/update_notices.h"

namespace tarnpro {

std::string MainExecutablePath(const SystemTable& table, const std::string& base_folder) {
  // No separator is added, so base_folder must end with one.
  return base_folder + table.entry_names[0] + ".exe";
}

bool LaunchSystem(const SystemTable& table, const UpdateContext& context) {
  const std::string main_executable = MainExecutablePath(table, context.base_folder);
  if (!FileExists(main_executable)) {
    Log("launch: ", main_executable, " is missing");
    context.services.notices->MainExecutableMissing();
    return false;
  }
  context.services.notices->StartingSystem();
  // Handled before the sleep, which would hold pending messages back for a second.
  context.services.view->ProcessMessages();
  context.services.sleeper->Sleep(1000);
  Log("launch: starting ", main_executable);
  context.services.starter->Start(main_executable);
  Log("launch: started, the launcher ends");
  return true;
}

}  // namespace tarnpro
