#include "launcher/startup_sequence.h"

#include <exception>
#include <optional>

#include "base/atomic_replace.h"
#include "base/fs_utf8.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "base/views.h"
#include "download/file_download.h"
#include "launcher/launcher_files.h"
#include "launcher/uprincipal.h"
#include "syscheck/message_boxes.h"
#include "syscheck/reachability.h"
#include "update/launch.h"
#include "update/release_check.h"
#include "update/update_procedure.h"

namespace tarnpro {

std::string DependencyServerPath(const DependencyFile& file, const std::string& platform_folder) {
  return std::string(file.product_folder) + platform_folder + "/" + file.name;
}

void Tfprincipal::FormShow() {
  view().ProcessMessages();
  view().EnableStartupTimer();
  Log("window shown, start-up timer on");
}

void Tfprincipal::Timer1Timer() {
  view().DisableStartupTimer();
  Log("start-up timer fired");

  if (services_.update_held_elsewhere) {
    // Its files may be half written right now; the user still gets the
    // main program (or the message that it is missing).
    Log("start-up: another launcher may be updating this folder; no sweep, no fetch, no update");
    LaunchSystem(*this, update_context());
    Log("start-up: done, the launcher ends");
    view().RequestEnd();
    return;
  }

  // What an earlier run left when it was cut short while writing its own
  // files (this launcher holds the folder's update lock, so nothing writes
  // them now).
  RemoveLeftoverTemporaryFiles(
      FilesTheLauncherWrites(base_folder, entry_names, install_subfolders, launcher_entry_name));

  UpdateContext dependency_context = update_context();
  std::optional<ReleaseCheck> release;  // checked at the first file fetched
  for (const DependencyFile& file : kDependencyFiles) {
    if (FileExists(base_folder + file.name)) {
      Log("dependency ", file.name, ": present");
      continue;
    }
    Log("dependency ", file.name, ": missing");
    if (!InternetReachable(*services_.pinger, settings.probe_hosts)) continue;
    DownloadDependency(dependency_context, release,
                       {.relative_path = DependencyServerPath(file, platform_folder_name),
                        .destination_folder = base_folder,
                        .title = kDependencyTitle,
                        .show = true,
                        .signature_required = file.signature_required,
                        .expected = std::nullopt});
    Log("dependency ", file.name, ": ",
        FileExists(base_folder + file.name) ? "fetched" : "still missing");
    services_.sleeper->Sleep(500);
  }

  view().SetStatus(kCheckingUpdatesStatus);

  forced_update = false;
  if (!services_.arguments.empty() && !update_check) {
    update_check = services_.arguments.front() == "S";
    forced_update = update_check;
  }

  Log("start-up: update check ", update_check ? "on" : "off",
      forced_update ? " (forced by S)" : "");
  const std::string main_executable = MainExecutablePath(*this, base_folder);
  if (update_check) {
    UpdateContext context = update_context();
    UpdateProcedure(*this, context);
  } else if (FileExists(main_executable)) {
    LaunchSystem(*this, update_context());
  } else {
    Log("start-up: ", main_executable, " missing, forced update follows");
    ShowMessageBox(view(), msg::kMainExecutableMissing, msg::kMainExecutableMissingCaption,
                   kStyleWarningOk);
    forced_update = true;
    UpdateContext context = update_context();
    UpdateProcedure(*this, context);
  }

  Log("start-up: done, the launcher ends");
  view().RequestEnd();
}

void RunEventHandler(Tfprincipal& window, const std::function<void()>& handler,
                     bool end_after_error, const std::function<void()>& end_program) {
  try {
    handler();
  } catch (const std::exception& error) {
    if (!HandleUncaughtError(window.view(), window.services().own_executable, error)) {
      end_program();
      return;
    }
    if (end_after_error) window.view().RequestEnd();
  }
}

}  // namespace tarnpro
