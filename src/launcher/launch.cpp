/*
 * Hands over from the launcher to the main program: shows the status, starts the executable, then
 * requests the end. A missing executable gives only a message box.
 */
#include "launcher/launch.h"

#include "launcher/fs_utf8.h"
#include "launcher/process_start.h"
#include "launcher/sleeper.h"
#include "launcher/uprincipal.h"
#include "launcher/views.h"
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
  // Lets pending window events run, so that the new status can appear before the one-second sleep.
  view.ProcessMessages();
  window.services().sleeper->Sleep(1000);
  window.services().starter->Start(main_executable);
  view.RequestEnd();
}

}  // namespace tarnpro
