#include "update/file_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "base/fs_utf8.h"
#include "base/platform.h"
#include "support/flush_recorder.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"

#if defined(TARNPRO_POSIX)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

int FilesIn(const std::string& folder) {
  int files = 0;
  for ([[maybe_unused]] const auto& item :
       std::filesystem::directory_iterator(PathFromUtf8(folder))) {
    ++files;
  }
  return files;
}

// Bytes that no file system can store in fewer blocks.
std::string Executable(std::size_t size) { return test_support::NoiseBytes(size); }

TEST(CopyFileKeepingTime, ReplacesTheTargetAndKeepsTheSourceTime) {
  TempDir dir("Área de Trabalho");
  WriteFile(dir.file("novo.exe"), "new contents");
  WriteFile(dir.file("TarnPDV.exe"), "old");
  const auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(49);
  std::filesystem::last_write_time(PathFromUtf8(dir.file("novo.exe")), stamp);

  // The file system may round the time it was given: compare with what it kept.
  const auto source_time = std::filesystem::last_write_time(PathFromUtf8(dir.file("novo.exe")));

  ASSERT_TRUE(CopyFileKeepingTime(dir.file("novo.exe"), dir.file("TarnPDV.exe")));
  EXPECT_EQ(ReadFile(dir.file("TarnPDV.exe")), "new contents");
  EXPECT_EQ(std::filesystem::last_write_time(PathFromUtf8(dir.file("TarnPDV.exe"))), source_time);
  // Nothing but the two files is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& item :
       std::filesystem::directory_iterator(PathFromUtf8(dir.path()))) {
    ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST(CopyFileKeepingTime, AFailedCopyLeavesTheOldTargetWhole) {
  TempDir dir;
  WriteFile(dir.file("TarnPDV.exe"), "old executable");
  // A missing source.
  EXPECT_FALSE(CopyFileKeepingTime(dir.file("nada.exe"), dir.file("TarnPDV.exe")));
  // A target that cannot be replaced: a folder stands at its path.
  WriteFile(dir.file("novo.exe"), "new");
  std::filesystem::create_directory(PathFromUtf8(dir.file("pasta.exe")));
  WriteFile(dir.file("pasta.exe") + "/dentro.txt", "x");
  EXPECT_FALSE(CopyFileKeepingTime(dir.file("novo.exe"), dir.file("pasta.exe")));
  EXPECT_TRUE(FolderExists(dir.file("pasta.exe")));
  EXPECT_EQ(ReadFile(dir.file("TarnPDV.exe")), "old executable");
  int files = 0;
  for ([[maybe_unused]] const auto& item :
       std::filesystem::directory_iterator(PathFromUtf8(dir.path()))) {
    ++files;
  }
  EXPECT_EQ(files, 3);  // TarnPDV.exe, novo.exe, pasta.exe: no temporary left
}

// A failed copy says why, for the support log.
TEST(CopyFileKeepingTime, AFailedCopySaysWhy) {
  TempDir dir;
  WriteFile(dir.file("novo.exe"), "new");
  WriteFile(dir.file("TarnPDV.exe"), "old executable");
  std::filesystem::permissions(PathFromUtf8(dir.file("TarnPDV.exe")),
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  const struct {
    const char* label;
    std::string source;
    std::string said;
  } cases[] = {
      {"missing source", dir.file("nada.exe"), "nada.exe"},
      {"read-only target", dir.file("novo.exe"), "the file is read-only"},
  };
  for (const auto& c : cases) {
    std::string failure;
    EXPECT_FALSE(CopyFileKeepingTime(c.source, dir.file("TarnPDV.exe"), &failure)) << c.label;
    EXPECT_NE(failure.find(c.said), std::string::npos) << c.label << ": " << failure;
  }
  EXPECT_EQ(ReadFile(dir.file("TarnPDV.exe")), "old executable");
}

// The disk fills up while the new executable is being written: the copy
// fails, the old executable stays whole and no part of the new one is left.
TEST(CopyFileKeepingTime, FullDiskKeepsTheOldTargetWhole) {
  test_support::SmallDiskDir disk;
  if (disk.path().empty()) GTEST_SKIP() << disk.why_missing();
  TempDir versions;
  const std::string old_executable = Executable(64 * 1024);
  WriteFile(disk.file("TarnPDV.exe"), old_executable);
  const std::string source = versions.file("TarnPDV.exe");
  WriteFile(source, Executable(static_cast<std::size_t>(disk.size()) + 512 * 1024));

  std::string failure;
  EXPECT_FALSE(CopyFileKeepingTime(source, disk.file("TarnPDV.exe"), &failure));
  // In the system's words.
#ifdef _WIN32
  EXPECT_NE(failure.find(SystemErrorText(112)), std::string::npos) << failure;  // ERROR_DISK_FULL
#else
  EXPECT_NE(failure.find(SystemErrorText(ENOSPC)), std::string::npos) << failure;
#endif
  EXPECT_EQ(ReadFile(disk.file("TarnPDV.exe")), old_executable);
  EXPECT_EQ(FilesIn(disk.path()), 1);

  // With room again, the same copy goes through.
  const std::string fits = Executable(256 * 1024);
  WriteFile(source, fits);
  EXPECT_TRUE(CopyFileKeepingTime(source, disk.file("TarnPDV.exe")));
  EXPECT_EQ(ReadFile(disk.file("TarnPDV.exe")), fits);
  EXPECT_EQ(FilesIn(disk.path()), 1);
}

// Nothing takes the executable's name before all of it is on the disk, and
// the new name itself is made durable.
TEST(CopyFileKeepingTime, TheCopyIsOnTheDiskBeforeItTakesTheName) {
  TempDir dir;
  WriteFile(dir.file("novo.exe"), Executable(100000));
  WriteFile(dir.file("TarnPDV.exe"), "old");
  test_support::FlushRecorder recorder;
  ASSERT_TRUE(CopyFileKeepingTime(dir.file("novo.exe"), dir.file("TarnPDV.exe")));
  EXPECT_TRUE(recorder.DurablyPutInPlace(dir.file("TarnPDV.exe")));
}

#if defined(TARNPRO_POSIX)
// A file size limit (as a shell's ulimit -f sets) cuts the write short; the
// process goes on because SIGXFSZ is ignored, as a service would have it.
TEST(CopyFileKeepingTime, FileSizeLimitKeepsTheOldTargetWhole) {
  TempDir dir;
  const std::string old_executable = Executable(1000);
  WriteFile(dir.file("TarnPDV.exe"), old_executable);
  WriteFile(dir.file("novo.exe"), Executable(1100 * 1024));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {600 * 1024, 600 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool copied = CopyFileKeepingTime(dir.file("novo.exe"), dir.file("TarnPDV.exe"));
    ::_exit(copied ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut copy was reported as done";
  EXPECT_EQ(ReadFile(dir.file("TarnPDV.exe")), old_executable);
  EXPECT_EQ(FilesIn(dir.path()), 2);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The installed executable keeps its permissions; a new one takes the
// unpacked file's.
TEST(CopyFileKeepingTime, KeepsTheModeBits) {
  struct Case {
    mode_t target;  // 0: no target yet
    mode_t source;
    mode_t expected;
  };
  for (const Case& c :
       {Case{0755, 0644, 0755}, Case{0700, 0644, 0700}, Case{0, 0755, 0755}, Case{0, 0640, 0640}}) {
    TempDir dir;
    WriteFile(dir.file("novo.exe"), "new");
    ::chmod(dir.file("novo.exe").c_str(), c.source);
    if (c.target != 0) {
      WriteFile(dir.file("TarnPDV.exe"), "old");
      ::chmod(dir.file("TarnPDV.exe").c_str(), c.target);
    }
    ASSERT_TRUE(CopyFileKeepingTime(dir.file("novo.exe"), dir.file("TarnPDV.exe")));
    EXPECT_EQ(ModeOf(dir.file("TarnPDV.exe")), c.expected)
        << std::oct << c.target << " " << c.source;
  }
}
#endif

}  // namespace
}  // namespace tarnpro
