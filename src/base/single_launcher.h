// One launcher per base folder: a second one started meanwhile (a double
// click, a second shortcut) must not download, unpack and rename the same
// files at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarnpro {

// Held for as long as the owner lives; released by the system when the
// process ends in any way.
class LauncherLock {
 public:
  virtual ~LauncherLock() = default;
  // Tells a launcher of the same folder started later which window to bring
  // to the front (a window handle on Windows; nothing on POSIX).
  virtual void AnnounceWindow(std::uintptr_t window) = 0;
};

// Takes the lock of the base folder (UTF-8, the same folder however it is
// spelt): a named mutex derived from the folder on Windows, an exclusive
// lock on the file "TarnPro.lock" in it on POSIX. nullptr when another
// launcher holds it. Never raises: where no lock can be made at all (a
// folder nobody may write to on POSIX), the owner holds nothing and the
// start-up runs as it would without it.
std::unique_ptr<LauncherLock> TryLockBaseFolder(const std::string& base_folder);

// The window announced by the launcher that holds the folder's lock; 0 when
// there is none.
std::uintptr_t AnnouncedLauncherWindow(const std::string& base_folder);

}  // namespace tarnpro
