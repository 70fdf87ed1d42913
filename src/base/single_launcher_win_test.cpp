// The update lock as other PCs of a shared folder see it (the lock file's
// byte-range lock, which their kernel objects cannot share), and the names of
// the kernel locks for spellings of the folder that only the file system
// knows to be one.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/fs_utf8.h"
#include "base/single_launcher.h"
#include "base/win_handle.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::TempDir;

// A handle of the folder's lock file as another PC's launcher opens it.
UniqueHandle OpenLockFile(const TempDir& base) {
  return OwnValidHandle(CreateFileW(PathFromUtf8(base.file(kLauncherLockFileName)).c_str(),
                                    GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool LockFirstByte(HANDLE file) {
  OVERLAPPED start{};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start) !=
         FALSE;
}

TEST(SingleLauncherFile, TheUpdatingLauncherHoldsTheLockFile) {
  TempDir base("Su\xC3\xADte Tarn");
  {
    const LauncherLocks updating = TakeLauncherLocks(base.with_separator());
    ASSERT_EQ(updating.role, LauncherRole::kUpdates);
    const UniqueHandle other_pc = OpenLockFile(base);
    ASSERT_TRUE(other_pc);
    EXPECT_FALSE(LockFirstByte(other_pc.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  }
  // Released with the launcher's locks; the file itself stays.
  const UniqueHandle other_pc = OpenLockFile(base);
  ASSERT_TRUE(other_pc);
  EXPECT_TRUE(LockFirstByte(other_pc.get()));
  EXPECT_TRUE(FileExists(base.file(kLauncherLockFileName)));
}

// Another PC updates: its mutex is out of reach, its lock on the file is not.
TEST(SingleLauncherFile, ALockFileHeldByAnotherPcLeavesTheLaunchOnly) {
  TempDir base("Su\xC3\xADte Tarn");
  const UniqueHandle other_pc = OpenLockFile(base);
  ASSERT_TRUE(other_pc);
  ASSERT_TRUE(LockFirstByte(other_pc.get()));
  {
    const LauncherLocks here = TakeLauncherLocks(base.with_separator());
    EXPECT_EQ(here.session, LockAttempt::kTaken);
    EXPECT_EQ(here.machine, LockAttempt::kHeld);
    EXPECT_EQ(here.role, LauncherRole::kLaunchesOnly);
    EXPECT_EQ(here.machine_lock, nullptr);
  }
  // The mutex was let go with the refused attempt: once the other PC is
  // done, this machine updates.
  OVERLAPPED start{};
  ASSERT_TRUE(UnlockFileEx(other_pc.get(), 0, 1, 0, &start));
  EXPECT_EQ(TakeLauncherLocks(base.with_separator()).role, LauncherRole::kUpdates);
}

// An 8.3 short name is the same folder: the second launcher gives way.
TEST(SingleLauncherFile, AShortNameOfTheFolderSharesItsLocks) {
  TempDir base("Pasta Compartilhada Longa");
  const std::wstring long_path = PathFromUtf8(base.path()).wstring();
  wchar_t short_path[MAX_PATH];
  const DWORD length = GetShortPathNameW(long_path.c_str(), short_path, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  const std::string short_spelling = Utf8FromPath(std::wstring(short_path, length));
  ASSERT_NE(short_spelling, base.path()) << "the system gave no short name";
  const LauncherLocks first = TakeLauncherLocks(base.with_separator());
  ASSERT_EQ(first.role, LauncherRole::kUpdates);
  EXPECT_EQ(TakeLauncherLocks(short_spelling).role, LauncherRole::kGivesWay) << short_spelling;
  EXPECT_EQ(TakeLauncherLocks(short_spelling + "\\").role, LauncherRole::kGivesWay);
}

}  // namespace
}  // namespace tarnpro
