// A server folder made by tarnpro-publish, served over real HTTP, updated
// from by the launcher's own start-up: what was released is installed, and
// an archive signed with another key is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ini_file.h"
#include "published_server.h"

namespace tarnpro {
namespace {

class PublishedRelease : public test_support::PublishedServer {
 protected:
  void SetUp() override {
    PublishedServer::SetUp();
    PublishAll();
  }
};

TEST_F(PublishedRelease, TheLauncherInstallsWhatWasReleased) {
  RunLauncher();
  EXPECT_TRUE(view_.error_dialogs.empty());
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.61");
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  EXPECT_EQ(Installed("QuovaBackUp"), "1.0.0.12");
  // The launcher's own new build waits in the versions folder.
  EXPECT_EQ(ReadVersionText(base_ + "versoes" + kPathSeparator + "TarnPro.exe"), "1.1.0.56");
  EXPECT_EQ(IniFile(base_ + "ConfLocais.ini").Read("BASEDADOS", "ATUALIZAINICIALIZADOR"), "S");
  EXPECT_EQ(starter_.started, std::vector<std::string>{base_ + "TarnProSis.exe"});
}

TEST_F(PublishedRelease, AnArchiveSignedWithAnotherKeyIsNotInstalled) {
  // A second vendor key re-releases TarnPDV over the published archive.
  Publish({"keygen", "-W", "-p", root_.file("other.pub"), "-s", root_.file("other.key")});
  Publish({"sign", "-s", root_.file("other.key"),
           downloads_ + kPathSeparator + "tarnpro" + kPathSeparator + "TarnPDV_1.1.0.58.zip"});
  RunLauncher();
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.50");
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.61");
  EXPECT_FALSE(FileExists(base_ + "versoes" + kPathSeparator + "TarnPDV_1.1.0.58.zip"));
}

}  // namespace
}  // namespace tarnpro
