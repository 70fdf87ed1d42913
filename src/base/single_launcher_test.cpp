#include "base/single_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/fs_utf8.h"
#include "base/platform.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace tarnpro {
namespace {

using test_support::ChildProcess;
using test_support::ReadFile;
using test_support::TempDir;

const std::string kSep(1, kPathSeparator);

TEST(SingleLauncher, RoleFollowsWhatTheLocksFound) {
  using enum LockAttempt;
  using enum LauncherRole;
  struct Case {
    LockAttempt session;
    LockAttempt machine;
    LauncherRole role;
  };
  const Case cases[] = {
      {kTaken, kTaken, kUpdates},
      // Another session, another user or an elevated launcher updates.
      {kTaken, kHeld, kLaunchesOnly},
      {kTaken, kUnusable, kLaunchesOnly},
      // A launcher of this session runs: it comes forward, whatever else.
      {kHeld, kTaken, kGivesWay},
      {kHeld, kHeld, kGivesWay},
      {kHeld, kUnusable, kGivesWay},
      // An elevated launcher of this session: its window cannot be reached,
      // and only the machine's lock says whether an update may run.
      {kUnusable, kTaken, kUpdates},
      {kUnusable, kHeld, kLaunchesOnly},
      {kUnusable, kUnusable, kLaunchesOnly},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideLauncherRole(c.session, c.machine), c.role)
        << LauncherLocksText(c.role, c.session, c.machine);
  }
  EXPECT_EQ(LauncherLocksText(kLaunchesOnly, kTaken, kHeld),
            "session lock taken, machine lock held by another launcher: another launcher may be "
            "updating, the main program starts without update");
}

TEST(SingleLauncher, OneLauncherPerFolderHoweverItIsSpelt) {
  TempDir base("Su\xC3\xADte Tarn");
  TempDir other;
  LauncherLocks first = TakeLauncherLocks(base.with_separator());
  ASSERT_EQ(first.role, LauncherRole::kUpdates);
  for (const std::string& spelling :
       {base.with_separator(), base.path(), base.with_separator() + "." + kSep}) {
    const LauncherLocks second = TakeLauncherLocks(spelling);
    EXPECT_EQ(second.role, LauncherRole::kGivesWay) << spelling;
    EXPECT_EQ(second.session_lock, nullptr);
    EXPECT_EQ(second.machine_lock, nullptr);
  }
#if defined(TARNPRO_WINDOWS)
  std::string upper = base.path();
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  EXPECT_EQ(TakeLauncherLocks(upper).role, LauncherRole::kGivesWay) << upper;
#endif
  // Another folder has its own launcher.
  EXPECT_EQ(TakeLauncherLocks(other.with_separator()).role, LauncherRole::kUpdates);
  // Once the first has ended, the next one updates.
  first = LauncherLocks();
  EXPECT_EQ(TakeLauncherLocks(base.with_separator()).role, LauncherRole::kUpdates);
}

TEST(SingleLauncher, TheWindowOfTheFirstIsKnownToTheSecond) {
  TempDir base;
  EXPECT_EQ(AnnouncedLauncherWindow(base.with_separator()), 0u);
  LauncherLocks first = TakeLauncherLocks(base.with_separator());
  ASSERT_EQ(first.role, LauncherRole::kUpdates);
  first.AnnounceWindow(0x5A17);
#if defined(TARNPRO_WINDOWS)
  EXPECT_EQ(AnnouncedLauncherWindow(base.path()), 0x5A17u);
#else
  EXPECT_EQ(AnnouncedLauncherWindow(base.path()), 0u);  // no windows to bring forward
#endif
}

// The program that holds only the machine's lock, as a launcher of another
// session or user does.
std::string LockHolderPath() { return test_support::HelperProgram("tarnpro_lock_holder"); }

// Waits for the holder's mark; "" when it never came.
std::string AwaitMark(const std::string& mark) {
  for (int i = 0; i < 300 && !FileExists(mark); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return FileExists(mark) ? ReadFile(mark) : "";
}

// A launcher of another session updates: this one is told to launch without
// updating (it has no window to bring forward), and updates again once the
// other has ended.
TEST(SingleLauncher, AnUpdateInAnotherSessionLeavesTheLaunchOnly) {
  TempDir base("outra sessao");
  TempDir marks;
  {
    ChildProcess other(LockHolderPath(), {base.path(), marks.file("held")});
    ASSERT_EQ(AwaitMark(marks.file("held")), "taken");
    const LauncherLocks here = TakeLauncherLocks(base.with_separator());
    EXPECT_EQ(here.session, LockAttempt::kTaken);
    EXPECT_EQ(here.machine, LockAttempt::kHeld);
    EXPECT_EQ(here.role, LauncherRole::kLaunchesOnly);
    EXPECT_EQ(here.machine_lock, nullptr);
    other.Kill();
  }
  EXPECT_EQ(TakeLauncherLocks(base.with_separator()).role, LauncherRole::kUpdates);

  // The other way round: while this one updates, the stand-in finds the
  // machine's lock held.
  const LauncherLocks updating = TakeLauncherLocks(base.with_separator());
  ASSERT_EQ(updating.role, LauncherRole::kUpdates);
  ChildProcess other(LockHolderPath(), {base.path(), marks.file("second")});
  EXPECT_EQ(AwaitMark(marks.file("second")), "held");
}

#if defined(TARNPRO_POSIX)
// A machine's lock that cannot be opened keeps the update from running, not
// the main program.
TEST(SingleLauncher, AnUnusableMachineLockLeavesTheLaunchOnly) {
  TempDir base;
  std::filesystem::create_directory(PathFromUtf8(base.file("TarnPro.lock")));
  const LauncherLocks locks = TakeLauncherLocks(base.with_separator());
  EXPECT_EQ(locks.session, LockAttempt::kTaken);
  EXPECT_EQ(locks.machine, LockAttempt::kUnusable);
  EXPECT_EQ(locks.role, LauncherRole::kLaunchesOnly);
}
#endif

}  // namespace
}  // namespace tarnpro
