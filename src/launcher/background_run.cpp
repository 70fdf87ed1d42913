#include "launcher/background_run.h"

#include <algorithm>

#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "launcher/uprincipal.h"
#include "update/background_stage.h"
#include "update/background_transfer.h"
#include "update/launch.h"
#include "update/update_procedure.h"

namespace tarnpro {

namespace {

void StartTransfer(Tfprincipal& window) {
  BackgroundStarter* starter = window.services().background;
  if (!starter) {
    Log("background mode: no way to start a background transfer here");
    return;
  }
  try {
    starter->StartBackgroundTransfer();
    Log("background mode: background transfer started");
  } catch (const std::exception& error) {
    // The installed programs start all the same; the next start tries again.
    Log("background mode: background transfer not started: ", error.what());
  }
}

}  // namespace

bool StartsInBackgroundMode(Tfprincipal& window) {
  if (!window.update_check || window.forced_update) return false;
  if (!FileExists(MainExecutablePath(window, window.base_folder))) return false;
  return BackgroundModeInForce(window.settings.background_mode, window.versions_folder);
}

bool BackgroundModeStart(Tfprincipal& window, const DownloadContext& download,
                         RunRelease& release) {
  if (!StageHoldsUpdates(window.versions_folder)) {
    Log("background mode: nothing staged, the installed programs start at once");
    StartTransfer(window);
    return true;
  }
  Log("background mode: staged files found, checking the publication");
  DownloadSettings quick = window.settings;
  quick.check_budget_ms = std::min(kStagedCheckBudgetMs, quick.check_budget_ms);
  const DownloadContext quick_download{download.services, quick, download.default_title,
                                       download.refused_hosts_told};
  UpdateContext context = window.update_context(quick_download);
  context.from_stage = true;
  const UpdateOutcome outcome = UpdateProcedure(window, context, release);
  if (outcome == UpdateOutcome::kSuiteInUse) return false;
  if (outcome == UpdateOutcome::kManifestNotArrived) {
    Log("background mode: the check did not complete in time; the installed programs start, "
        "the staged files wait");
  }
  StartTransfer(window);
  return true;
}

void RunBackgroundTransfer(Tfprincipal& window) {
  // Support tells this run's lines from the shop's starts by the tag.
  struct Tagged {
    Tagged() { SetSupportLogTag("[segundo plano]"); }
    ~Tagged() { SetSupportLogTag(""); }
  } tagged;
  window.FormCreate();
  if (!window.update_check) {
    Log("background transfer: the update check is off (ATUALIZA), nothing to do");
    return;
  }
  const DownloadContext download = window.download_context();
  BackgroundTransfer(window, window.update_context(download));
}

}  // namespace tarnpro
