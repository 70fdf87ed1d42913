#include "base/single_launcher.h"

#include <gtest/gtest.h>

#include "base/platform.h"
#include "support/temp_dir.h"

#if defined(TARNPRO_POSIX)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tarnpro {
namespace {

using test_support::TempDir;

const std::string kSep(1, kPathSeparator);

TEST(SingleLauncher, OneLauncherPerFolderHoweverItIsSpelt) {
  TempDir base("Su\xC3\xADte Tarn");
  TempDir other;
  auto first = TryLockBaseFolder(base.with_separator());
  ASSERT_NE(first, nullptr);
  for (const std::string& spelling :
       {base.with_separator(), base.path(), base.with_separator() + "." + kSep}) {
    EXPECT_EQ(TryLockBaseFolder(spelling), nullptr) << spelling;
  }
#if defined(TARNPRO_WINDOWS)
  std::string upper = base.path();
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  EXPECT_EQ(TryLockBaseFolder(upper), nullptr) << upper;
#endif
  // Another folder has its own launcher.
  EXPECT_NE(TryLockBaseFolder(other.with_separator()), nullptr);
  // Once the first has ended, the next one runs.
  first.reset();
  EXPECT_NE(TryLockBaseFolder(base.with_separator()), nullptr);
}

TEST(SingleLauncher, TheWindowOfTheFirstIsKnownToTheSecond) {
  TempDir base;
  EXPECT_EQ(AnnouncedLauncherWindow(base.with_separator()), 0u);
  auto first = TryLockBaseFolder(base.with_separator());
  ASSERT_NE(first, nullptr);
  first->AnnounceWindow(0x5A17);
#if defined(TARNPRO_WINDOWS)
  EXPECT_EQ(AnnouncedLauncherWindow(base.path()), 0x5A17u);
#else
  EXPECT_EQ(AnnouncedLauncherWindow(base.path()), 0u);  // no windows to bring forward
#endif
}

#if defined(TARNPRO_POSIX)
// The lock holds between processes and goes with the process that held it.
TEST(SingleLauncher, AnotherProcessHoldsTheFolderUntilItEnds) {
  TempDir base;
  int ready[2];
  int finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(finish[1]);
    const auto lock = TryLockBaseFolder(base.with_separator());
    const char held = lock ? 'y' : 'n';
    (void)!::write(ready[1], &held, 1);
    char ignored = 0;
    (void)!::read(finish[0], &ignored, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(finish[0]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  EXPECT_EQ(TryLockBaseFolder(base.with_separator()), nullptr);
  ::close(finish[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  EXPECT_NE(TryLockBaseFolder(base.with_separator()), nullptr);
}
#endif

}  // namespace
}  // namespace tarnpro
