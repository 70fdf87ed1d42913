// What the update routines work with besides the system table.
#pragma once

#include <string>
#include <vector>

#include "config/launcher_settings.h"
#include "download/download_context.h"

namespace tarnpro {

class Pinger;
class ProcessLister;
class ProcessStarter;
class UpdateNotices;

// The download's services and those only the update routines use. view,
// notices and sleeper must be set. pinger and processes are read by UpdateProcedure only
// (the reachability check and the in-use pass), starter by the launch
// routine only: a caller of FetchManifest alone may leave all three null.
struct UpdateServices : DownloadServices {
  // The boxes the update routines show (a missing main program, no
  // manifest, the question before installing, a suite program in use) and
  // where an update stands.
  UpdateNotices* notices = nullptr;
  Pinger* pinger = nullptr;
  ProcessLister* processes = nullptr;
  ProcessStarter* starter = nullptr;
};

// Refers to its parts and owns none; built once by the start-up and handed
// down as const&.
struct UpdateContext {
  const UpdateServices& services;
  // The manifest, the release file and the archives are fetched through it.
  const DownloadContext& download;
  const ReleaseSettings& release;
  // Probe hosts of the reachability check.
  const std::vector<std::string>& probe_hosts;

  // Folder of the suite (with its final separator): the main executable and
  // the install targets lie below it, the hand-over mark goes into its
  // settings file, the release state file sits in it.
  const std::string& base_folder;
  // Where the manifest and the archives are fetched to and unpacked.
  const std::string& versions_folder;
  // Server folder of the manifest and the archives, below the base URL.
  const std::string& remote_update_folder;
  // Entry name of the launcher itself: never checked for being in use, and
  // left in the versions folder for the hand-over instead of being copied.
  const std::string& launcher_entry_name;
  // No question before installing (argument "S", or the main program missing).
  bool forced_update = false;
  // Install only from the archives an earlier background transfer staged
  // (no patch, no download), each checked again against this run's release
  // file.
  bool from_stage = false;
};

// The same context with other services (the background run's, which show
// nothing) and its transfers made through download (one bounded by a time
// budget).
inline UpdateContext WithParts(const UpdateContext& context, const UpdateServices& services,
                               const DownloadContext& download) {
  UpdateContext with{services,
                     download,
                     context.release,
                     context.probe_hosts,
                     context.base_folder,
                     context.versions_folder,
                     context.remote_update_folder,
                     context.launcher_entry_name};
  with.forced_update = context.forced_update;
  with.from_stage = context.from_stage;
  return with;
}

inline UpdateContext ThroughDownload(const UpdateContext& context,
                                     const DownloadContext& download) {
  return WithParts(context, context.services, download);
}

}  // namespace tarnpro
