/*
 * Checks the name matching on fixed strings, the counting on a lister with a set list, and then
 * the system lister against real processes. For the last part a helper program is copied under
 * chosen names and started, because the list shows the name of the executable file. Where a
 * process has just been started or ended, the tests poll the count instead of reading it once.
 */
#include "syscheck/process_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/fs_utf8.h"
#include "base/platform.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "syscheck/process_list.h"

namespace tarnpro {
namespace {

using test_support::ChildProcess;
using test_support::TempDir;

TEST(ProcessCheck, UpperFormFoldsOnlyAsciiLetters) {
  EXPECT_EQ(UpperAscii("tarnpdv.exe"), "TARNPDV.EXE");
  // The bytes of a multi-byte UTF-8 character are all 0x80 or higher, so none falls in a..z and
  // accented letters pass through unchanged while the plain letters around them fold.
  EXPECT_EQ(UpperAscii("a\xC3\xA7\xC3\xA3o-z_09"), "A\xC3\xA7\xC3\xA3O-Z_09");
  EXPECT_EQ(UpperAscii("\xC3\x81rea"), "\xC3\x81REA");
}

TEST(ProcessCheck, MatchingRule) {
  struct Case {
    const char* reported;
    const char* wanted;
    bool matches;
  };
  // Nothing is trimmed or completed: a missing ".exe" or a trailing space makes a different name.
  const Case cases[] = {
      {"TarnPDV.exe", "TarnPDV.exe", true},
      {"TarnPDV.exe", "tarnpdv.exe", true},
      {"tarnpdv.exe", "TarnPDV.EXE", true},
      {"TarnPDV.exe", "TarnPDV", false},
      {"TarnPDV.exe", "TarnPDV.exe ", false},
      {"TarnPDV.exe.bak", "TarnPDV.exe", false},
      // Accented letters never fold.
      {"Cora\xC3\xA7\xC3\xA3o.exe", "CORA\xC3\xA7\xC3\xA3O.EXE", true},
      {"Cora\xC3\xA7\xC3\xA3o.exe", "CORA\xC3\x87\xC3\x83O.EXE", false},
      // A folder in the wanted name never matches bare reported names.
      {"TarnPDV.exe", "C:\\Tarn\\TarnPDV.exe", false},
      // A folder in the reported name: its file-name part is compared first.
      {"C:\\Tarn\\TarnPDV.exe", "TARNPDV.EXE", true},
      {"/opt/tarn/TarnPDV.exe", "tarnpdv.exe", true},
      {"C:TarnPDV.exe", "TarnPDV.exe", true},
      {"C:\\Tarn\\TarnPDV.exe", "c:\\tarn\\tarnpdv.exe", true},  // then the whole name
      {"C:\\Tarn\\TarnPDV.exe", "Tarn\\TarnPDV.exe", false},
      {"", "", true},
      {"C:\\Tarn\\", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessNameMatches(c.reported, c.wanted), c.matches)
        << "reported " << c.reported << ", wanted " << c.wanted;
  }
}

// Gives the same names at each call, so the counts depend on the matching alone.
class FixedLister : public ProcessLister {
 public:
  explicit FixedLister(std::vector<std::string> names) : names_(std::move(names)) {}
  std::vector<std::string> ExecutableNames() override { return names_; }

 private:
  std::vector<std::string> names_;
};

TEST(ProcessCheck, CountsEveryMatchingEntry) {
  // Three of the four entries match: two as they stand, and one after its folder is dropped and
  // its case folded.
  FixedLister lister({"TarnPDV.exe", "explorer.exe", "C:\\Tarn\\tarnpdv.EXE", "TarnPDV.exe"});
  EXPECT_EQ(RunningProcessCount(lister, "TarnPDV.exe"), 3);
  EXPECT_TRUE(IsProcessRunning(lister, "TarnPDV.exe"));
  EXPECT_EQ(RunningProcessCount(lister, "TarnProSis.exe"), 0);
  EXPECT_FALSE(IsProcessRunning(lister, "TarnProSis.exe"));
  FixedLister empty({});
  EXPECT_FALSE(IsProcessRunning(empty, "TarnPDV.exe"));
}

// The count reaches the expected value within a while (a started program
// needs a moment to appear, an ended one to leave the list).
bool CountBecomes(ProcessLister& lister, const std::string& wanted, int expected) {
  // The count is read before the deadline is looked at, so a value that is already right returns
  // at once. The steady clock keeps a change of the system time from altering the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (RunningProcessCount(lister, wanted) != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(SystemProcessList, CountsRealProcessesByExecutableName) {
  TempDir dir;
  // Longer than the 15 characters of the POSIX command name.
  const std::string long_name = "TarnProSistemaRetaguarda.exe";
  std::filesystem::copy_file(PathFromUtf8(test_support::ProcessHelperPath()),
                             PathFromUtf8(dir.file("TarnPDV.exe")));
  std::filesystem::copy_file(PathFromUtf8(test_support::ProcessHelperPath()),
                             PathFromUtf8(dir.file(long_name)));
  const auto lister = MakeSystemProcessLister();
  // A process of this name that was already running would shift the counts below, so the test
  // stops here.
  ASSERT_EQ(RunningProcessCount(*lister, "TarnPDV.exe"), 0);
  {
    // The inner scope bounds the lifetime of the child objects; once it is left, the count is
    // expected to fall to 0.
    ChildProcess first(dir.file("TarnPDV.exe"), {"60000"});
    ChildProcess second(dir.file("TarnPDV.exe"), {"60000"});
    ChildProcess third(dir.file(long_name), {"60000"});
    EXPECT_TRUE(CountBecomes(*lister, "TarnPDV.exe", 2));
    EXPECT_EQ(RunningProcessCount(*lister, "tarnpdv.EXE"), 2);
    EXPECT_TRUE(IsProcessRunning(*lister, "TARNPDV.EXE"));
    // Names cut to 15 characters would appear as "TarnProSistemaR" and give 0 here.
    EXPECT_EQ(RunningProcessCount(*lister, long_name), 1);
    EXPECT_EQ(RunningProcessCount(*lister, "TarnPDV"), 0);
    // The system lister reports bare file names, so a wanted name with a folder matches none of
    // them.
    EXPECT_EQ(RunningProcessCount(*lister, dir.file("TarnPDV.exe")), 0);
    first.Kill();
    EXPECT_TRUE(CountBecomes(*lister, "TarnPDV.exe", 1));
  }
  EXPECT_TRUE(CountBecomes(*lister, "TarnPDV.exe", 0));
  EXPECT_FALSE(IsProcessRunning(*lister, "TarnPDV.exe"));
  EXPECT_EQ(RunningProcessCount(*lister, long_name), 0);
}

TEST(SystemProcessList, OwnProcessIsCounted) {
  const std::string own = Utf8FromPath(PathFromUtf8(OwnExecutablePath()).filename());
  const auto lister = MakeSystemProcessLister();
  // At least 1, not exactly 1, as another copy of the test program may be running.
  EXPECT_GE(RunningProcessCount(*lister, own), 1);
  EXPECT_TRUE(IsProcessRunning(*lister, UpperAscii(own)));
}

#if defined(TARNPRO_POSIX)
TEST(SystemProcessList, RemovedExecutableKeepsItsName) {
  TempDir dir;
  const std::string path = dir.file("TarnPDV.exe");
  std::filesystem::copy_file(PathFromUtf8(test_support::ProcessHelperPath()), PathFromUtf8(path));
  ChildProcess child(path, {"60000"});
  const auto lister = MakeSystemProcessLister();
  ASSERT_TRUE(CountBecomes(*lister, "TarnPDV.exe", 1));
  // The system then reports the executable as "<path> (deleted)".
  std::filesystem::remove(PathFromUtf8(path));
  // The process is still running, so no wait is needed. With the mark left on, the name would be
  // "TarnPDV.exe (deleted)" and the count 0.
  EXPECT_EQ(RunningProcessCount(*lister, "TarnPDV.exe"), 1);
}
#endif

}  // namespace
}  // namespace tarnpro
