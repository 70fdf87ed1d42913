#include "update/file_copy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/fs_utf8.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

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

}  // namespace
}  // namespace tarnpro
