#include "launcher/startup_sequence.h"

#include <exception>

#include "base/atomic_replace.h"
#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "config/installation_file.h"
#include "download/download_request.h"
#include "download/file_download.h"
#include "launcher/background_run.h"
#include "launcher/launcher_files.h"
#include "launcher/uprincipal.h"
#include "release/update_layout.h"
#include "syscheck/reachability.h"
#include "ui/launcher_view.h"
#include "ui/message_boxes.h"
#include "update/launch.h"
#include "update/release_check.h"
#include "update/update_procedure.h"

namespace tarnpro {

void Tfprincipal::FormShow() {
  view().ProcessMessages();
  view().EnableStartupTimer();
  Log("window shown, start-up timer on");
}

namespace {

// Each missing dependency file, in table order, fetched when the internet is
// reached and the run's release check allows it.
void FetchMissingDependencies(Tfprincipal& window, const UpdateContext& context,
                              RunRelease& release) {
  for (const DependencyFile& file : kDependencyFiles) {
    if (FileExists(window.base_folder + file.name)) {
      Log("dependency ", file.name, ": present");
      continue;
    }
    Log("dependency ", file.name, ": missing");
    if (!InternetReachable(*context.services.pinger, context.probe_hosts,
                           [&] { return ProxyInUse(context.download); })) {
      continue;
    }
    try {
      DownloadDependency(context, release,
                         {.relative_path = DependencyServerPath(file, window.platform_folder_name),
                          .destination_folder = window.base_folder,
                          .title = DownloadTitle::kDependency,
                          .show = true,
                          .signature_required = file.signature_required});
    } catch (const DiskFullError& error) {
      Log("dependency ", file.name, ": ", error.what(), ": disk full");
      context.services.notices->DiskFull();
    }
    Log("dependency ", file.name, ": ",
        FileExists(window.base_folder + file.name) ? "fetched" : "still missing");
    context.services.sleeper->Sleep(500);
  }
}

// Everything of the sequence before the launch routine; true when it
// follows.
bool StepsBeforeLaunch(Tfprincipal& window, const DownloadContext& download) {
  LauncherServices& services = window.services();
  if (services.update_held_elsewhere) {
    // Its files may be half written right now; the user still gets the
    // main program (or the message that it is missing).
    Log("start-up: another launcher may be updating this folder; no sweep, no fetch, no update");
    return true;
  }

  // What an earlier run left when it was cut short while writing its own
  // files (this launcher holds the folder's update lock, so nothing writes
  // them now).
  RemoveLeftoverTemporaryFiles(FilesTheLauncherWrites(window.base_folder, window.entry_names,
                                                      window.install_subfolders,
                                                      window.launcher_entry_name));
  for (const std::string& part :
       PartialExecutablesInVersions(window.versions_folder, window.entry_names)) {
    if (FileExists(part))
      Log("start-up: ", part, DeleteFileIfPresent(part) ? " removed" : " cannot be removed");
  }

  // One release check for the run: the dependency files and the manifest
  // share it.
  RunRelease release;
  FetchMissingDependencies(window, window.update_context(download), release);

  window.view().SetStatus(msg::kCheckingUpdatesStatus);

  window.forced_update = false;
  if (!services.arguments.empty() && !window.update_check) {
    window.update_check = services.arguments.front() == "S";
    window.forced_update = window.update_check;
  }

  Log("start-up: update check ", window.update_check ? "on" : "off",
      window.forced_update ? " (forced by S)" : "");
  const std::string main_executable = MainExecutablePath(window, window.base_folder);
  if (StartsInBackgroundMode(window)) return BackgroundModeStart(window, download, release);
  if (!window.update_check) {
    if (FileExists(main_executable)) return true;
    Log("start-up: ", main_executable, " missing, forced update follows");
    services.notices->MainExecutableMissing();
    window.forced_update = true;
  }
  const UpdateOutcome outcome = UpdateProcedure(window, window.update_context(download), release);
  if (!RecordLastUpdate(window.base_folder, UpdateOutcomeWord(outcome))) {
    Log("start-up: ", kInstallationFileName, " cannot be written");
  }
  return LaunchFollows(outcome);
}

}  // namespace

void Tfprincipal::Timer1Timer() {
  view().DisableStartupTimer();
  Log("start-up timer fired");
  const DownloadContext download = download_context();
  if (StepsBeforeLaunch(*this, download) && LaunchSystem(*this, update_context(download))) {
    view().RequestEnd();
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
