/*
 * Turns one attempt at the session's lock and one at the machine's into a launcher's role, and
 * words both for the log. TakeLauncherLocks runs the attempts, lets DecideLauncherRole judge them
 * and returns the locks together with the role, so they stay held while the returned value lives.
 */
#include "base/single_launcher.h"

namespace tarnpro {

namespace {

const char* AttemptText(LockAttempt attempt) {
  switch (attempt) {
    case LockAttempt::kTaken:
      return "taken";
    case LockAttempt::kHeld:
      return "held by another launcher";
    case LockAttempt::kUnusable:
      return "unusable";
  }
  return "";
}

}  // namespace

LauncherRole DecideLauncherRole(LockAttempt session, LockAttempt machine) {
  if (session == LockAttempt::kHeld) return LauncherRole::kGivesWay;
  // Only the machine's lock keeps two updates apart; a session lock that
  // cannot be used (an elevated launcher's) only loses the window's return.
  return machine == LockAttempt::kTaken ? LauncherRole::kUpdates : LauncherRole::kLaunchesOnly;
}

std::string LauncherLocksText(LauncherRole role, LockAttempt session, LockAttempt machine) {
  std::string text = std::string("session lock ") + AttemptText(session);
  // After a held session lock the machine's was not tried; its default kUnusable would read like a
  // finding.
  if (session != LockAttempt::kHeld) text += std::string(", machine lock ") + AttemptText(machine);
  switch (role) {
    case LauncherRole::kUpdates:
      return text + ": this launcher may update";
    case LauncherRole::kLaunchesOnly:
      return text + ": another launcher may be updating, the main program starts without update";
    case LauncherRole::kGivesWay:
      return text + ": the launcher of this session comes forward, this one ends";
  }
  return text;
}

LauncherLocks TakeLauncherLocks(const std::string& base_folder) {
  LauncherLocks locks;
  locks.session = TrySessionLock(base_folder, locks.session_lock);
  // A launcher that gives way leaves the machine's lock alone, so machine stays kUnusable and
  // machine_lock null.
  if (locks.session != LockAttempt::kHeld) {
    locks.machine = TryMachineLock(base_folder, locks.machine_lock);
  }
  locks.role = DecideLauncherRole(locks.session, locks.machine);
  return locks;
}

}  // namespace tarnpro
