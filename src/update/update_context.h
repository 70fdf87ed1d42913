// What the update routines work with besides the system table.
#pragma once

#include <string>

#include "download/file_download.h"

namespace tarnpro {

class LauncherView;
class Pinger;
class ProcessLister;
class ProcessStarter;
class Sleeper;

// view and sleeper must be set. pinger and processes are read by
// UpdateProcedure only (the reachability check and the in-use pass), starter
// by the launch routine only: a caller of FetchManifest alone may leave all
// three null. The download context's settings also give the probe hosts of
// the reachability check.
struct UpdateContext {
  LauncherView* view = nullptr;
  Sleeper* sleeper = nullptr;
  Pinger* pinger = nullptr;
  ProcessLister* processes = nullptr;
  ProcessStarter* starter = nullptr;
  // The manifest and the archives are fetched through it; FetchManifest sets
  // its default title for the archives that follow.
  DownloadContext download;

  // Folder of the suite (with its final separator): the main executable and
  // the install targets lie below it, the hand-over mark goes into its
  // settings file.
  std::string base_folder;
  // Where the manifest and the archives are fetched to and unpacked.
  std::string versions_folder;
  // Server folder of the manifest and the archives, below the base URL.
  std::string remote_update_folder;
  // Entry name of the launcher itself: never checked for being in use, and
  // left in the versions folder for the hand-over instead of being copied.
  std::string launcher_entry_name;
  // No question before installing (argument "S", or the main program missing).
  bool forced_update = false;
};

}  // namespace tarnpro
