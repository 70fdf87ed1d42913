/*
 * Runs the replacement functions on real files in temporary folders and checks both what changes
 * and what has to stay. A read-only target provides a failure at the last step, when the temporary
 * file is already filled. Accented names, spelled as UTF-8 bytes, put the path conversion to the
 * test along the way.
 */
#include "base/atomic_replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/platform.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Changes the write bits of owner, group and others and leaves the rest. With all three gone, the
// mode check in the POSIX ReplaceFileAtomically refuses the target even when the tests run as
// root.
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
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // name begins with the whole target path.
    EXPECT_EQ(tmp.rfind(target, 0), 0u) << tmp;
    EXPECT_TRUE(tmp.ends_with(".tmp")) << tmp;
    EXPECT_EQ(ReadFile(tmp), "");
  }
  // The parent folder does not exist, an error that another name would not cure, so it is raised
  // on the first attempt.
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
  // Lifted again because the replacement at the end of the test needs a writable target.
  MakeReadOnly(target, false);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(ReadFile(second), "newer") << "the temporary file stays for the caller";
  ReplaceFileAtomically(second, target);
  EXPECT_EQ(ReadFile(target), "newer");
}

TEST(AtomicReplace, WriteFileAtomicallyLeavesNothingBehindOnFailure) {
  TempDir dir;
  const std::string target = dir.file("t.bin");
  // The explicit length keeps the zero byte and the "b" behind it; a writer that stopped at the
  // zero would store one byte only.
  WriteFileAtomically(target, std::string("a\0b", 3));
  EXPECT_EQ(ReadFile(target), std::string("a\0b", 3));
  MakeReadOnly(target, true);
  // The refusal comes after the bytes went into the temporary file, so this exercises the deletion
  // in the catch block.
  EXPECT_THROW(WriteFileAtomically(target, "other"), Error);
  MakeReadOnly(target, false);
  EXPECT_EQ(ReadFile(target), std::string("a\0b", 3));
  int files = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(PathFromUtf8(dir.path()))) {
    ++files;
  }
  // Just the target itself; a forgotten temporary file would make it 2.
  EXPECT_EQ(files, 1);
}

#if defined(TARNPRO_POSIX)
TEST(AtomicReplace, RewriteKeepsThePermissions) {
  TempDir dir;
  const std::string target = dir.file("t.ini");
  WriteFile(target, "old");
  // Mode 0600 differs from what a new temporary file gets under a usual umask (0666 with 022
  // masked gives 0644), so the test notices when the old mode is not carried over.
  const auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  std::filesystem::permissions(PathFromUtf8(target), owner_only);
  WriteFileAtomically(target, "new");
  EXPECT_EQ(std::filesystem::status(PathFromUtf8(target)).permissions(), owner_only);
}
#endif

// Temporary files of an interrupted copy or write of the given files go at
// the next start; nothing else does: neither a user's files that look alike
// nor anything in other folders.
TEST(AtomicReplace, LeftoverTemporaryFilesOfTheGivenFilesAreRemoved) {
  TempDir dir("Su\xC3\xADte");
  const std::string sub = dir.file("Programas");
  std::filesystem::create_directories(PathFromUtf8(sub));
  const std::string in_sub = sub + kPathSeparator;
  const std::vector<std::string> ours = {dir.file("ConfLocais.ini"), dir.file("TarnPDV.exe"),
                                         dir.file("S\xC3\xA3o.log"), in_sub + "QuovaBackUp.exe"};
  // Made by the real function and not spelled out by hand, so the test fails if the naming and the
  // pattern used for removal drift apart.
  const std::string made_here = CreateTemporaryFileBeside(dir.file("ConfLocais.ini"));
  const std::vector<std::string> removed = {
      dir.file("ConfLocais.ini.4242-0.tmp"), dir.file("TarnPDV.exe.17-123.tmp"),
      dir.file("S\xC3\xA3o.log.1-2.tmp"), in_sub + "QuovaBackUp.exe.9-0.tmp"};
  // Two of these fit the pattern of a listed name but lie in the wrong folder: QuovaBackUp.exe is
  // listed only in the subfolder, ConfLocais.ini only in the upper one. The listed files
  // themselves must stay too.
  const std::vector<std::string> kept = {
      // A user's files, and other programs' temporary files.
      dir.file("Relatorio.2024-12.tmp"), dir.file("backup.20241216-1030.tmp"),
      dir.file("S\xC3\xA3o.1-2.tmp"), dir.file("notas.tmp"), dir.file("QuovaBackUp.exe.9-0.tmp"),
      in_sub + "ConfLocais.ini.4242-0.tmp", dir.file("TarnPro.exe.77-3.tmp"),
      // Names of ours that CreateTemporaryFileBeside never makes.
      dir.file("ConfLocais.ini.tmp"), dir.file("ConfLocais.ini.1-2.tmp.bak"),
      dir.file("ConfLocais.ini.a-2.tmp"), dir.file("ConfLocais.ini.1-.tmp"),
      dir.file("ConfLocais.ini.-2.tmp"), dir.file("ConfLocais.ini1-2.tmp"),
      dir.file("xConfLocais.ini.1-2.tmp"), dir.file("ConfLocais.ini.1-2-3.tmp"),
      dir.file("TarnPDV.exe"), dir.file("ConfLocais.ini")};
  for (const std::string& path : removed) WriteFile(path, "part");
  for (const std::string& path : kept) WriteFile(path, "keep");
  // The name fits the pattern of TarnPDV.exe, but it belongs to a folder, which the check for
  // regular files spares.
  std::filesystem::create_directories(PathFromUtf8(dir.file("TarnPDV.exe.3-4.tmp")));

  RemoveLeftoverTemporaryFiles(ours);

  EXPECT_FALSE(FileExists(made_here));
  for (const std::string& path : removed) EXPECT_FALSE(FileExists(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(FileExists(path)) << path;
  EXPECT_TRUE(FolderExists(dir.file("TarnPDV.exe.3-4.tmp")));
  // A folder that is not there is no error.
  RemoveLeftoverTemporaryFiles({dir.file("nada") + kPathSeparator + "ConfLocais.ini"});
}

}  // namespace
}  // namespace tarnpro
