// One updating launcher per base folder. A second launcher started meanwhile
// must not download, unpack and rename the same files at the same time. On a
// terminal server the second one may belong to another user in another
// session, whose window cannot be brought forward: that user still gets the
// main program, only without an update.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarnpro {

// What one attempt at a lock found.
enum class LockAttempt {
  kTaken,     // this launcher holds it now
  kHeld,      // another launcher holds it
  kUnusable,  // it cannot be made or opened (another user's or an elevated
              // launcher's object, a folder nobody may write to)
};

// What a launcher does, from its locks.
enum class LauncherRole {
  kUpdates,       // the only one: sweeps, fetches and updates as usual
  kLaunchesOnly,  // another launcher (session, user, elevated) may be
                  // updating: start the main program without touching files
  kGivesWay,      // a launcher of this session runs: bring it forward and end
};

// The decision, from the lock of this session and the lock of the whole
// machine (the latter is not tried when the former is held).
LauncherRole DecideLauncherRole(LockAttempt session, LockAttempt machine);

// The role and the two attempts in words, for the support log.
std::string LauncherLocksText(LauncherRole role, LockAttempt session, LockAttempt machine);

// A held lock; released when the owner goes or the process ends in any way.
class LauncherLock {
 public:
  virtual ~LauncherLock() = default;
  // Tells a launcher of the same session started later which window to
  // bring to the front (a window handle on Windows; nothing on POSIX).
  virtual void AnnounceWindow(std::uintptr_t window) = 0;
};

// The locks of one launcher, held for its whole run.
struct LauncherLocks {
  LauncherRole role = LauncherRole::kLaunchesOnly;
  LockAttempt session = LockAttempt::kUnusable;
  LockAttempt machine = LockAttempt::kUnusable;
  std::unique_ptr<LauncherLock> session_lock;  // set when session is kTaken
  std::unique_ptr<LauncherLock> machine_lock;  // set when machine is kTaken

  void AnnounceWindow(std::uintptr_t window) {
    if (session_lock) session_lock->AnnounceWindow(window);
  }
};

// Takes the locks of the base folder (UTF-8, the same folder however it is
// spelt; other folders have locks of their own): this session's first, then
// the machine's, and decides the role. Never raises.
LauncherLocks TakeLauncherLocks(const std::string& base_folder);

// The file in the base folder whose lock stands for the machine's lock (and,
// on a shared folder, for every PC's). It is made when missing, holds
// nothing and is never deleted.
inline constexpr const char* kLauncherLockFileName = "TarnPro.lock";

// The two locks one by one. On Windows named mutexes derived from the
// folder's final path, "Local\" for the session and "Global\" for the
// machine, and for the machine also an exclusive byte-range lock (LockFileEx)
// on kLauncherLockFileName, which a network file system passes to every PC
// that shares the folder: held when either is held elsewhere. On POSIX an
// exclusive flock on a file per user (the session) and on
// kLauncherLockFileName (the machine). lock is set when the attempt is
// kTaken. Never raise.
LockAttempt TrySessionLock(const std::string& base_folder, std::unique_ptr<LauncherLock>& lock);
LockAttempt TryMachineLock(const std::string& base_folder, std::unique_ptr<LauncherLock>& lock);

// The window announced by the launcher of this session that holds the
// folder's session lock; 0 when there is none.
std::uintptr_t AnnouncedLauncherWindow(const std::string& base_folder);

}  // namespace tarnpro
