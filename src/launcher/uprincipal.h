// The launcher window's state: the system table, the window's single fields
// and the launcher-wide values, plus the seams through which its handlers
// reach the outside world. The handlers hand each subsystem only what it
// uses (a download or update context built from this state).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/process_start.h"
#include "base/sleeper.h"
#include "config/launcher_settings.h"
#include "download/file_download.h"
#include "net/http_transport.h"
#include "syscheck/ping.h"
#include "syscheck/process_list.h"
#include "ui/launcher_view.h"
#include "ui/update_notices_boxes.h"
#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

class BackgroundStarter;

// Everything outside the process that the handlers touch, besides files:
// the update routines' services (and through them the downloads') and what
// only the window uses.
struct LauncherServices : UpdateServices {
  // Full path (UTF-8) of the launcher's own executable.
  std::string own_executable;
  // Command-line arguments after the program name.
  std::vector<std::string> arguments;
  // Text of the raw-data resource LOADING, written to loading.gif when it is
  // missing (the Windows build reads it from the program's resources).
  std::string loading_resource;
  // Another launcher of the base folder (another session, another user, an
  // elevated one) may be updating it: this one sweeps, fetches and updates
  // nothing and only starts the main program.
  bool update_held_elsewhere = false;
  // Starts the background transfer of the background mode (may be null: the
  // mode then only installs what is staged).
  BackgroundStarter* background = nullptr;
};

class Tfprincipal : public SystemTable {
 public:
  // The view is the window's own: the downloads' windows, the update
  // routines' boxes and lines are shown on it. It must outlive the window.
  Tfprincipal(LauncherView& view, LauncherServices services)
      : view_(view), services_(std::move(services)), notices_(view) {
    services_.view = &view_;
    services_.notices = &notices_;
  }
  // The services point at this window's own view and notices.
  Tfprincipal(const Tfprincipal&) = delete;
  Tfprincipal& operator=(const Tfprincipal&) = delete;

  // Handlers of the launcher window.
  void FormCreate();
  void FormShow();
  void Timer1Timer();

  LauncherServices& services() { return services_; }
  LauncherView& view() const { return view_; }

  // The file downloads' and the update routines' view of this state: they
  // refer to it and copy nothing, so the window must outlive them.
  DownloadContext download_context();
  UpdateContext update_context(const DownloadContext& download) const;

  // Single fields of the window.
  DownloadTitle default_download_title = DownloadTitle::kNone;
  std::string remote_update_folder;
  std::string versions_folder;
  std::string launcher_version_text;
  std::string launcher_entry_name;
  std::string platform_folder_name;
  bool forced_update = false;

  // Launcher-wide values.
  std::string base_folder;
  bool update_check = false;
  LauncherSettings settings;
  // Hosts whose refused secure channel the user has been told of this run.
  std::set<std::string> refused_hosts_told;

 private:
  LauncherView& view_;
  LauncherServices services_;
  MessageBoxNotices notices_;
};

}  // namespace tarnpro
