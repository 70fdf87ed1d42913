// Whole start-ups whose versions folder lies on a disk that fills up: the
// launcher removes what it could not finish writing, says once that the disk
// is full, passes the entries over and starts the installed programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/ini_file.h"
#include "published_server.h"
#include "support/small_disk.h"

namespace tarnpro {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::SmallDiskDir;
using test_support::WriteFile;

constexpr const char* kDiskFullText =
    "Não há espaço livre no disco para a atualização.\r\n"
    "O sistema será iniciado sem ela. Libere espaço no disco para atualizar.";

class FullDiskRun : public test_support::PublishedServer {
 public:
  // Fills the drive but for `room` bytes: a reserve of that size is made
  // first, everything else is filled until a write fails, then the reserve
  // goes (tmpfs counts whole pages, so the room is exact for multiples of
  // 4 KiB). Does not ask the drive's free space, which Wine may report for
  // another file system.
  static void FillLeaving(const SmallDiskDir& disk, std::size_t room) {
    const std::string reserve = disk.file("reserve.bin");
    if (room > 0) WriteFile(reserve, std::string(room, 'r'));
    std::ofstream filler(PathFromUtf8(disk.file("filler.bin")), std::ios::binary);
    const std::string block(4096, 'f');
    for (std::uint64_t written = 0; filler && written <= SmallDiskDir::size(); written += 4096) {
      filler.write(block.data(), static_cast<std::streamsize>(block.size()));
      filler.flush();
    }
    filler.close();
    if (room > 0) fs::remove(PathFromUtf8(reserve));
  }
};

TEST_F(FullDiskRun, TellsOncePassesOverAndStartsTheInstalledPrograms) {
  SmallDiskDir disk;
  if (disk.path().empty()) GTEST_SKIP() << disk.why_missing();
  // Whole archives only: each is about 40 KB.
  PublishAll({"--deltas", "0"});
  const struct {
    const char* label;
    std::uint64_t room;  // bytes left free on the versions drive
  } cases[] = {
      {"an archive fills the disk", 20 * 1024},
      {"the manifest fills the disk", 0},
  };
  const std::string versions = disk.file("versoes");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::create_directories(PathFromUtf8(versions));
    FillLeaving(disk, c.room);
    WriteSettings("", "N");  // the argument S then installs without asking
    IniFile settings(base_ + "ConfLocais.ini");
    settings.Write("BASEDADOS", "VERSOES", versions + kPathSeparator);
    settings.Save();
    view_.boxes.clear();
    view_.error_dialogs.clear();
    starter_.started.clear();
    RunLauncher({"S"});
    const std::string log = SupportLog();
    ASSERT_EQ(view_.boxes.size(), 1u) << log;
    EXPECT_EQ(view_.boxes[0].text, kDiskFullText);
    EXPECT_EQ(view_.boxes[0].caption, "Atenção");
    EXPECT_EQ(view_.boxes[0].style, 48);
    EXPECT_TRUE(view_.error_dialogs.empty());
    EXPECT_EQ(starter_.started.size(), 1u);
    EXPECT_EQ(Installed("TarnPDV"), "1.1.0.50");
    for (const auto& item : fs::directory_iterator(PathFromUtf8(versions))) {
      // Nothing half-written, and no archive kept to fill the disk.
      const std::string name = Utf8FromPath(item.path().filename());
      EXPECT_FALSE(name.ends_with(".part") || name.ends_with(".zip")) << name;
    }
    EXPECT_NE(log.find("disk full"), std::string::npos) << log;
    fs::remove(PathFromUtf8(base_ + "TarnPro.log"));
    for (const auto& item : fs::directory_iterator(PathFromUtf8(disk.path()))) {
      fs::remove_all(item.path());
    }
  }
}

// The whole installation on the full disk: neither the settings' VERSOES,
// the loading picture, a missing dependency file nor the manifest can be
// written; the user is told once all the same.
class FullDiskInstallation : public FullDiskRun {
 public:
  FullDiskInstallation() {
    if (!disk_.path().empty()) base_ = disk_.file("Suite") + kPathSeparator;
  }
  SmallDiskDir disk_;
};

TEST_F(FullDiskInstallation, TellsOnceWhateverCannotBeWritten) {
  if (disk_.path().empty()) GTEST_SKIP() << disk_.why_missing();
  PublishAll({"--deltas", "0"});
  WriteSettings("", "N");
  fs::remove(PathFromUtf8(base_ + "fbclient.dll"));
  FillLeaving(disk_, 0);
  RunLauncher({"S"});
  const std::string log = SupportLog();
  ASSERT_EQ(view_.boxes.size(), 1u) << log;
  EXPECT_EQ(view_.boxes[0].text, kDiskFullText);
  for (const auto& dialog : view_.error_dialogs) ADD_FAILURE() << dialog.text;
  EXPECT_EQ(starter_.started.size(), 1u);
  EXPECT_FALSE(FileExists(base_ + "fbclient.dll"));
  EXPECT_FALSE(FileExists(base_ + "fbclient.dll.part"));
  // Not even the support log finds room; nothing half-written stays.
  for (const auto& item : fs::directory_iterator(PathFromUtf8(base_))) {
    const std::string name = Utf8FromPath(item.path().filename());
    EXPECT_FALSE(name.ends_with(".part") || name.ends_with(".tmp")) << name;
  }
}

}  // namespace
}  // namespace tarnpro
