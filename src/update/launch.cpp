#include "update/launch.h"

#include "base/fs_utf8.h"
#include "base/process_start.h"
#include "base/sleeper.h"
#include "state/uprincipal.h"
#include "state/views.h"
#include "syscheck/message_boxes.h"

namespace tarnpro {

std::string MainExecutablePath(const Tfprincipal& window) {
  return window.base_folder + window.entry_names[0] + ".exe";
}

void LaunchSystem(Tfprincipal& window) {
  const std::string main_executable = MainExecutablePath(window);
  LauncherView& view = window.view();
  if (!FileExists(main_executable)) {
    ShowMessageBox(view, msg::kMainExecutableMissing, msg::kMainExecutableMissingCaption,
                   kStyleWarningOk);
    return;
  }
  view.SetStatus("Iniciando sistema.....");
  view.ProcessMessages();
  window.services().sleeper->Sleep(1000);
  window.services().starter->Start(main_executable);
  view.RequestEnd();
}

}  // namespace tarnpro
