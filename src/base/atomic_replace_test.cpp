#include "base/atomic_replace.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/platform.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

void MakeReadOnly(const std::string& path, bool read_only) {
  const auto write = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                     std::filesystem::perms::others_write;
  std::filesystem::permissions(
      PathFromUtf8(path), write,
      read_only ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add);
}

TEST(AtomicReplace, TemporaryFilesAreNewAndBesideTheTarget) {
  TempDir dir("\xC3\x81rea");
  const std::string target = dir.file("TarnPro.exe");
  const std::string a = CreateTemporaryFileBeside(target);
  const std::string b = CreateTemporaryFileBeside(target);
  EXPECT_NE(a, b);
  for (const std::string& tmp : {a, b}) {
    EXPECT_EQ(tmp.rfind(target, 0), 0u) << tmp;
    EXPECT_TRUE(tmp.ends_with(".tmp")) << tmp;
    EXPECT_EQ(ReadFile(tmp), "");
  }
  EXPECT_THROW(CreateTemporaryFileBeside(dir.file("missing") + "/x"), Error);
}

TEST(AtomicReplace, ReplacesInOneStepAndRefusesReadOnlyTargets) {
  TempDir dir;
  const std::string target = dir.file("t.bin");
  const std::string tmp = CreateTemporaryFileBeside(target);
  WriteFile(tmp, "new");
  ReplaceFileAtomically(tmp, target);  // no target yet
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_FALSE(FileExists(tmp));

  const std::string second = CreateTemporaryFileBeside(target);
  WriteFile(second, "newer");
  MakeReadOnly(target, true);
  EXPECT_THROW(ReplaceFileAtomically(second, target), Error);
  MakeReadOnly(target, false);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(ReadFile(second), "newer") << "the temporary file stays for the caller";
  ReplaceFileAtomically(second, target);
  EXPECT_EQ(ReadFile(target), "newer");
}

TEST(AtomicReplace, WriteFileAtomicallyLeavesNothingBehindOnFailure) {
  TempDir dir;
  const std::string target = dir.file("t.bin");
  WriteFileAtomically(target, std::string("a\0b", 3));
  EXPECT_EQ(ReadFile(target), std::string("a\0b", 3));
  MakeReadOnly(target, true);
  EXPECT_THROW(WriteFileAtomically(target, "other"), Error);
  MakeReadOnly(target, false);
  EXPECT_EQ(ReadFile(target), std::string("a\0b", 3));
  int files = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(PathFromUtf8(dir.path()))) {
    ++files;
  }
  EXPECT_EQ(files, 1);
}

#if defined(TARNPRO_POSIX)
TEST(AtomicReplace, RewriteKeepsThePermissions) {
  TempDir dir;
  const std::string target = dir.file("t.ini");
  WriteFile(target, "old");
  const auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  std::filesystem::permissions(PathFromUtf8(target), owner_only);
  WriteFileAtomically(target, "new");
  EXPECT_EQ(std::filesystem::status(PathFromUtf8(target)).permissions(), owner_only);
}
#endif

// Temporary files of an interrupted copy or write go at the next start;
// nothing else does, and nothing below the folder.
TEST(AtomicReplace, LeftoverTemporaryFilesAreRemoved) {
  TempDir dir("Su\xC3\xADte");
  const std::string made_here = CreateTemporaryFileBeside(dir.file("ConfLocais.ini"));
  const char* const removed[] = {"ConfLocais.ini.4242-0.tmp", "TarnPDV.exe.17-123.tmp",
                                 "S\xC3\xA3o.1-2.tmp"};
  const char* const kept[] = {"notas.tmp", "a.1-2.tmp.txt", "x.12-.tmp", "x.-1.tmp",   ".1-2.tmp",
                              "x.1-2.TMP", "x.a-2.tmp",     "x1-2.tmp",  "TarnPDV.exe"};
  for (const char* name : removed) WriteFile(dir.file(name), "part");
  for (const char* name : kept) WriteFile(dir.file(name), "keep");
  std::filesystem::create_directories(PathFromUtf8(dir.file("pasta.3-4.tmp")));
  std::filesystem::create_directories(PathFromUtf8(dir.file("sub")));
  WriteFile(dir.file("sub") + kPathSeparator + "y.5-6.tmp", "below");

  RemoveLeftoverTemporaryFiles(dir.path());

  EXPECT_FALSE(FileExists(made_here));
  for (const char* name : removed) EXPECT_FALSE(FileExists(dir.file(name))) << name;
  for (const char* name : kept) EXPECT_TRUE(FileExists(dir.file(name))) << name;
  EXPECT_TRUE(FolderExists(dir.file("pasta.3-4.tmp")));
  EXPECT_TRUE(FileExists(dir.file("sub") + kPathSeparator + "y.5-6.tmp"));
  // A folder that is not there is no error.
  RemoveLeftoverTemporaryFiles(dir.file("nada"));
}

}  // namespace
}  // namespace tarnpro
