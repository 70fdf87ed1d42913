#include <string>
#include <vector>

#include "base/atomic_replace.h"
#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "config/installation_file.h"
#include "config/launcher_settings.h"
#include "config/release_state.h"
#include "config/settings_file.h"
#include "formats/pe_version_reader.h"
#include "formats/version_numbers.h"
#include "launcher/launcher_files.h"
#include "launcher/uprincipal.h"
#include "net/http_transport.h"
#include "release/update_layout.h"
#include "ui/launcher_view.h"
#include "ui/texts.h"

namespace tarnpro {

namespace {

constexpr int kEntries = static_cast<int>(kEntryCount);
constexpr int kLauncher = static_cast<int>(kLauncherEntry);

// The arguments quoted and separated by blanks, "none" without any.
std::string ArgumentsText(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return "none";
  std::string text;
  for (const std::string& argument : arguments) {
    text += (text.empty() ? "\"" : " \"") + argument + "\"";
  }
  return text;
}

// What every request of this run tells the update server (see
// LauncherUserAgent): the versions just read, the bucket and the outcome of
// the last update check that earlier runs stored, the installation's id.
UserAgentFacts RequestFacts(const std::string& base_folder,
                            const std::vector<std::string>& version_texts) {
  UserAgentFacts facts;
  facts.launcher_version = version_texts[kLauncherEntry];
  for (std::size_t i = 0; i < kEntryCount; ++i) {
    if (i != kLauncherEntry) facts.programs.emplace_back(kEntryNames[i], version_texts[i]);
  }
  facts.bucket = ReadReleaseState(base_folder).bucket;
  const InstallationFacts installation = InstallationFactsWithId(base_folder);
  facts.last_update = installation.last;
  facts.installation_id = installation.id;
  return facts;
}

}  // namespace

// The creation steps catch nothing: an error ends them and reaches the
// general error handler, after which the window is shown all the same. So
// every value a later step sets holds a safe default before the first step
// that can fail.
void Tfprincipal::FormCreate() {
  view().SetCaption(msg::kLauncherCaption);

  entry_count = kEntries;
  entry_names.assign(kEntries, "");
  install_subfolders.assign(kEntries, "");
  local_version_texts.assign(kEntries, "");
  remote_version_texts.assign(kEntries, "");
  local_version_numbers.assign(kEntries, 0);
  remote_version_numbers.assign(kEntries, 0);
  update_needed.assign(kEntries, false);
  in_use_check.assign(kEntries, false);
  taken_back.assign(kEntries, false);

  base_folder = FolderPart(services().own_executable);
  OpenSupportLog(base_folder + kSupportLogFileName);
  Log("TarnPro started as ", services().own_executable,
      ", arguments: ", ArgumentsText(services().arguments));
  platform_folder_name = kPlatformFolderName;

  for (int i = 0; i < kEntries; ++i) {
    install_subfolders[i] = "";
    entry_names[i] = kEntryNames[i];
    in_use_check[i] = true;
  }
  remote_update_folder = kRemoteUpdateFolder;

  // Defaults for what the steps below set, should one of them fail. The
  // update check stays off until the settings have been read: versions that
  // could not be read are not known to be old, and a file that says
  // ATUALIZA=N must not be overruled. The start-up then launches the main
  // program (or fetches it, when it is missing).
  local_version_texts.assign(kEntries, "0");
  launcher_version_text = "0";
  launcher_entry_name = kEntryNames[kLauncher];
  versions_folder = WithSeparator(base_folder + "versoes");
  update_check = false;
  settings = DefaultLauncherSettings();

  for (int i = 0; i < kEntries; ++i) {
    remote_version_texts[i] = "";
    remote_version_numbers[i] = 0;
    local_version_numbers[i] = 0;
    update_needed[i] = false;
    const std::string executable = base_folder + install_subfolders[i] + entry_names[i] + ".exe";
    local_version_texts[i] = FileExists(executable) ? ReadVersionText(executable) : "0";
    Log("local ", entry_names[i],
        ".exe: ", FileExists(executable) ? "version " + local_version_texts[i] : "missing");
  }
  for (int i = 0; i < kEntries; ++i) {
    local_version_numbers[i] = VersionNumber(local_version_texts[i]);
  }

  view().SetStatus(msg::kLauncherStartingStatus);
  launcher_version_text = local_version_texts[kLauncher];
  launcher_entry_name = kEntryNames[kLauncher];
  view().SetVersionLine(msg::kVersionLinePrefix + launcher_version_text);
  Log("launcher version ", launcher_version_text);
  if (services_.http)
    services_.http->SetUserAgent(LauncherUserAgent(RequestFacts(base_folder, local_version_texts)));
  view().ProcessMessages();

  // What was read before a failed write is kept, as the window would hold it.
  LocalSettings local{versions_folder, update_check, settings};
  const auto adopt = [&] {
    versions_folder = local.versions_folder;
    update_check = local.update_check;
    settings = local.launcher;
  };
  // A full disk costs what could not be written (VERSOES, the picture), not
  // the start: the user is told once and the start-up goes on.
  try {
    ReadSettings(base_folder, local);
  } catch (const DiskFullError& error) {
    adopt();
    Log("settings: ", error.what(), ": disk full");
    services().notices->DiskFull();
  } catch (...) {
    adopt();
    throw;
  }
  adopt();

  const std::string picture = base_folder + kLoadingPictureName;
  try {
    if (!FileExists(picture)) WriteFileAtomically(picture, services().loading_resource);
  } catch (const DiskFullError& error) {
    Log("loading picture: ", error.what(), ": disk full, no animation");
    services().notices->DiskFull();
    return;
  }
  view().PlayAnimation(picture);
  Log("loading picture playing");
}

}  // namespace tarnpro
