#include "update/update_procedure.h"

#include "base/fs_utf8.h"
#include "base/sleeper.h"
#include "download/file_download.h"
#include "state/settings_file.h"
#include "state/uprincipal.h"
#include "state/views.h"
#include "syscheck/message_boxes.h"
#include "syscheck/process_check.h"
#include "syscheck/reachability.h"
#include "update/file_copy.h"
#include "update/launch.h"
#include "update/manifest.h"
#include "update/version_numbers.h"
#include "update/zip_reader.h"

namespace tarnpro {

bool IsSafeVersionText(const std::string& text) {
  if (text.find("..") != std::string::npos) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '<':
      case '>':
      case '"':
      case '|':
      case '?':
      case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string UpdateArchiveName(const Tfprincipal& window, int entry) {
  return window.entry_names[entry] + "_" + window.remote_version_texts[entry] + ".zip";
}

namespace {

void PumpAndWait(Tfprincipal& window, int milliseconds) {
  window.view().ProcessMessages();
  window.services().sleeper->Sleep(milliseconds);
}

// Step 7: true when a suite executable other than the launcher runs (the
// launcher's own process would always be found).
bool SuiteExecutableInUse(Tfprincipal& window) {
  for (int entry = 0; entry < window.entry_count; ++entry) {
    if (!window.in_use_check[entry]) continue;
    if (window.entry_names[entry] == window.launcher_entry_name) continue;
    window.services().sleeper->Sleep(1000);
    if (IsProcessRunning(*window.services().processes, window.entry_names[entry] + ".exe")) {
      WarningMessage(window.view(), InUseMessage(window.entry_names[entry]), msg::kInUseCaption);
      return true;
    }
  }
  return false;
}

// Step 8 for one entry. Returns when the entry is done or passed over.
void InstallEntry(Tfprincipal& window, int entry) {
  // A version text that would change what a path or URL names is never used
  // to build one: the entry is passed over as if its archive were missing.
  if (!IsSafeVersionText(window.remote_version_texts[entry])) return;

  const std::string& name = window.entry_names[entry];
  const std::string& versions = window.versions_folder;
  const std::string archive = versions + UpdateArchiveName(window, entry);
  const std::string unpacked = versions + name + ".exe";
  DeleteFileIfPresent(archive + ".part");
  DeleteFileIfPresent(archive);
  DeleteFileIfPresent(unpacked);

  const bool delivered = FileDownload(
      window, window.remote_update_folder + UpdateArchiveName(window, entry), versions, "", true);
  PumpAndWait(window, 300);
  if (!delivered) return;

  if (!FileExists(archive)) return;
  if (!ZipNamesStayInside(archive)) {
    DeleteFileIfPresent(archive);
    return;
  }

  window.view().SetCaption(kUnpackingTitle);
  PumpAndWait(window, 300);
  ExtractZip(archive, versions);
  if (!FileExists(unpacked)) return;

  if (name != window.launcher_entry_name) {
    window.view().SetCaption(kUpdatingFileTitle + name);
    PumpAndWait(window, 300);
    // A failed copy leaves the old executable; the next start offers the
    // update again.
    CopyFileKeepingTime(unpacked,
                        window.base_folder + window.install_subfolders[entry] + name + ".exe");
  } else {
    window.view().SetCaption(kUpdatingLauncherTitle);
    WriteLauncherHandOverMark(window.base_folder);
  }
  PumpAndWait(window, 300);
}

}  // namespace

void UpdateProcedure(Tfprincipal& window) {
  if (!InternetReachable(*window.services().pinger, window.settings.probe_hosts)) {
    LaunchSystem(window);
    return;
  }
  if (!FetchManifest(window)) return;

  for (int entry = 0; entry < window.entry_count; ++entry) {
    window.remote_version_numbers[entry] = VersionNumber(window.remote_version_texts[entry]);
  }

  bool any_update = false;
  for (int entry = 0; entry < window.entry_count; ++entry) {
    if (IsNewerRelease(window.local_version_texts[entry], window.local_version_numbers[entry],
                       window.remote_version_texts[entry], window.remote_version_numbers[entry])) {
      window.update_needed[entry] = true;
      any_update = true;
    }
  }
  if (!any_update) {
    LaunchSystem(window);
    return;
  }

  if (!window.forced_update) {
    const int answer = ShowMessageBox(window.view(), msg::kUpdateAvailable,
                                      msg::kUpdateAvailableCaption, kStyleQuestionYesNo);
    if (answer != kButtonYes) {
      LaunchSystem(window);
      return;
    }
  }

  if (SuiteExecutableInUse(window)) return;

  for (int entry = 0; entry < window.entry_count; ++entry) {
    if (window.update_needed[entry]) InstallEntry(window, entry);
  }
  LaunchSystem(window);
}

}  // namespace tarnpro
