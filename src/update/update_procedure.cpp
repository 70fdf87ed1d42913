#include "update/update_procedure.h"

#include <filesystem>
#include <system_error>

#include "base/fs_utf8.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "base/views.h"
#include "config/settings_file.h"
#include "download/file_download.h"
#include "formats/version_numbers.h"
#include "formats/zip_reader.h"
#include "state/uprincipal.h"
#include "syscheck/message_boxes.h"
#include "syscheck/process_check.h"
#include "syscheck/reachability.h"
#include "update/file_copy.h"
#include "update/launch.h"
#include "update/manifest.h"
#include "update/zip_unpack_room.h"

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

namespace {

// The longest name of one file that NTFS (255 UTF-16 units) and the host's
// file systems (255 bytes) both take.
constexpr std::size_t kMaxFileNameBytes = 255;

}  // namespace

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
    const bool running =
        IsProcessRunning(*window.services().processes, window.entry_names[entry] + ".exe");
    Log("in use check ", window.entry_names[entry], ".exe: ", running ? "running" : "not running");
    if (running) {
      WarningMessage(window.view(), InUseMessage(window.entry_names[entry]), msg::kInUseCaption);
      return true;
    }
  }
  return false;
}

// Partial archives of the entry under any version name: a server that names
// a new version on every run would otherwise pile them up.
void RemovePartialArchives(const std::string& versions_folder, const std::string& entry_name) {
  namespace fs = std::filesystem;
  const std::string prefix = entry_name + "_";
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(versions_folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = Utf8FromPath(it->path().filename());
    std::error_code status_error;
    if (name.starts_with(prefix) && name.ends_with(".zip.part") &&
        it->is_regular_file(status_error)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// Step 8 for one entry. Returns when the entry is done or passed over.
void InstallEntry(Tfprincipal& window, int entry) {
  // A version text that would change what a path or URL names is never used
  // to build one: the entry is passed over as if its archive were missing.
  if (!IsSafeVersionText(window.remote_version_texts[entry])) {
    Log("install ", window.entry_names[entry],
        ": version text unusable in a file name, passed over");
    return;
  }
  // A long published text (only its digits are bounded) cannot name the
  // partial archive, the longest of the entry's names.
  if ((UpdateArchiveName(window, entry) + ".part").size() > kMaxFileNameBytes) {
    Log("install ", window.entry_names[entry],
        ": version text too long for a file name, passed over");
    return;
  }

  const std::string& name = window.entry_names[entry];
  const std::string& versions = window.versions_folder;
  const std::string archive = versions + UpdateArchiveName(window, entry);
  const std::string unpacked = versions + name + ".exe";
  DeleteFileIfPresent(archive + ".part");
  RemovePartialArchives(versions, name);
  DeleteFileIfPresent(archive);
  DeleteFileIfPresent(unpacked);

  const bool delivered = FileDownload(
      window, window.remote_update_folder + UpdateArchiveName(window, entry), versions, "", true);
  PumpAndWait(window, 300);
  if (!delivered) {
    Log("install ", name, ": archive failed its signature check, passed over");
    return;
  }

  if (!FileExists(archive)) {
    Log("install ", name, ": no archive arrived, passed over");
    return;
  }
  if (!ZipNamesStayInside(archive)) {
    Log("install ", name, ": archive names lead out of ", versions, ", deleted");
    DeleteFileIfPresent(archive);
    return;
  }
  if (!ZipFitsUnpackLimits(name, archive, versions, name != window.launcher_entry_name,
                           window.settings.max_download_bytes)) {
    Log("install ", name, ": archive too large to unpack, deleted");
    DeleteFileIfPresent(archive);
    return;
  }
  Log("install ", name, ": archive ", archive, " checked");

  window.view().SetCaption(kUnpackingTitle);
  PumpAndWait(window, 300);
  ExtractZip(archive, versions);
  Log("install ", name, ": unpacked into ", versions);
  if (!FileExists(unpacked)) {
    Log("install ", name, ": the archive holds no ", name, ".exe, passed over");
    return;
  }

  if (name != window.launcher_entry_name) {
    window.view().SetCaption(kUpdatingFileTitle + name);
    PumpAndWait(window, 300);
    // A failed copy leaves the old executable; the next start offers the
    // update again.
    const std::string target =
        window.base_folder + window.install_subfolders[entry] + name + ".exe";
    const bool copied = CopyFileKeepingTime(unpacked, target);
    Log("install ", name, ": copy to ", target, copied ? " done" : " FAILED, old file kept");
  } else {
    window.view().SetCaption(kUpdatingLauncherTitle);
    WriteLauncherHandOverMark(window.base_folder);
    Log("install ", name, ": new launcher left in ", versions, ", ATUALIZAINICIALIZADOR=S written");
  }
  PumpAndWait(window, 300);
}

}  // namespace

void UpdateProcedure(Tfprincipal& window) {
  Log("update: ", window.forced_update ? "forced" : "checking");
  if (!InternetReachable(*window.services().pinger, window.settings.probe_hosts)) {
    LaunchSystem(window);
    return;
  }
  if (!FetchManifest(window)) {
    Log("update: stopped, no manifest");
    return;
  }

  for (int entry = 0; entry < window.entry_count; ++entry) {
    window.remote_version_numbers[entry] = VersionNumber(window.remote_version_texts[entry]);
  }

  bool any_update = false;
  for (int entry = 0; entry < window.entry_count; ++entry) {
    const bool newer =
        IsNewerRelease(window.local_version_texts[entry], window.local_version_numbers[entry],
                       window.remote_version_texts[entry], window.remote_version_numbers[entry]);
    Log("entry ", window.entry_names[entry], ": local ", window.local_version_texts[entry],
        ", published \"", TextForMessage(window.remote_version_texts[entry]),
        "\": ", newer ? "update" : "keep");
    if (newer) {
      window.update_needed[entry] = true;
      any_update = true;
    }
  }
  if (!any_update) {
    Log("update: nothing newer");
    LaunchSystem(window);
    return;
  }

  if (!window.forced_update) {
    const int answer = ShowMessageBox(window.view(), msg::kUpdateAvailable,
                                      msg::kUpdateAvailableCaption, kStyleQuestionYesNo);
    Log("update: consent ", answer == kButtonYes ? "given" : "refused");
    if (answer != kButtonYes) {
      LaunchSystem(window);
      return;
    }
  }

  if (window.forced_update) Log("update: forced, no question asked");
  if (SuiteExecutableInUse(window)) {
    Log("update: stopped, a suite program is in use");
    return;
  }

  for (int entry = 0; entry < window.entry_count; ++entry) {
    if (window.update_needed[entry]) InstallEntry(window, entry);
  }
  LaunchSystem(window);
}

}  // namespace tarnpro
