// The launcher window's state: the system table of the four suite
// executables as parallel arrays, the window's single fields and the
// launcher-wide values, plus the seams through which the routines reach the
// outside world. The routines of the start-up live in their own files and
// work on this state.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/launcher_settings.h"

namespace tarnpro {

class LauncherView;
class Sleeper;
class Pinger;
class ProcessLister;
class ProcessStarter;
class HttpTransport;

// Everything outside the process that the routines touch, besides files.
struct LauncherServices {
  LauncherView* view = nullptr;
  Sleeper* sleeper = nullptr;
  Pinger* pinger = nullptr;
  ProcessLister* processes = nullptr;
  ProcessStarter* starter = nullptr;
  HttpTransport* http = nullptr;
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
};

class Tfprincipal {
 public:
  explicit Tfprincipal(LauncherServices services) : services_(std::move(services)) {}

  // Handlers of the launcher window.
  void FormCreate();
  void FormShow();
  void Timer1Timer();

  LauncherServices& services() { return services_; }
  LauncherView& view() const { return *services_.view; }

  // Per-entry arrays of the system table, all of entry_count entries.
  std::vector<std::string> entry_names;
  std::vector<std::string> install_subfolders;
  std::vector<std::string> local_version_texts;
  std::vector<std::string> remote_version_texts;
  std::vector<int> local_version_numbers;
  std::vector<int> remote_version_numbers;
  std::vector<bool> update_needed;
  std::vector<bool> in_use_check;

  // Single fields of the window.
  std::string default_download_title;
  std::string remote_update_folder;
  std::string versions_folder;
  int entry_count = 0;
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
  LauncherServices services_;
};

}  // namespace tarnpro
