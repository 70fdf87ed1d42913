#include "update/launch.h"

#include "base/fs_utf8.h"
#include "base/process_start.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "state/uprincipal.h"
#include "base/views.h"
#include "syscheck/message_boxes.h"

namespace tarnpro {

std::string MainExecutablePath(const Tfprincipal& window) {
  return window.base_folder + window.entry_names[0] + ".exe";
}

void LaunchSystem(Tfprincipal& window) {
  const std::string main_executable = MainExecutablePath(window);
  LauncherView& view = window.view();
  if (!FileExists(main_executable)) {
    Log("launch: ", main_executable, " is missing");
    ShowMessageBox(view, msg::kMainExecutableMissing, msg::kMainExecutableMissingCaption,
                   kStyleWarningOk);
    return;
  }
  view.SetStatus("Iniciando sistema.....");
  view.ProcessMessages();
  window.services().sleeper->Sleep(1000);
  Log("launch: starting ", main_executable);
  window.services().starter->Start(main_executable);
  Log("launch: started, the launcher ends");
  view.RequestEnd();
}

}  // namespace tarnpro
