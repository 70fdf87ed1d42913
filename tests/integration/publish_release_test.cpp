// A server folder made by tarnpro-publish, served over real HTTP, updated
// from by the launcher's own start-up: what was released is installed, and
// an archive signed with another key is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs_utf8.h"
#include "base/ini_file.h"
#include "base/platform.h"
#include "base/process_start.h"
#include "formats/pe_version_reader.h"
#include "launcher/startup_sequence.h"
#include "launcher/uprincipal.h"
#include "net/http_transport.h"
#include "publish.h"
#include "support/scripted_view.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "syscheck/ping.h"
#include "syscheck/process_list.h"

namespace tarnpro {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string Fixture(const std::string& relative) { return testing::FixtureProgram(relative); }

// Starting the suite's programs is not what this test is about.
class RecordingStarter : public ProcessStarter {
 public:
  std::vector<std::string> started;
  void Start(const std::string& program_path) override { started.push_back(program_path); }
};

class PublishedRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(PathFromUtf8(base_));
    fs::create_directories(PathFromUtf8(downloads_));
    fs::create_directories(PathFromUtf8(builds_));
    fs::create_directories(PathFromUtf8(deps_));
    for (const char* name : {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll"}) {
      WriteFile(deps_ + kPathSeparator + name, ReadFile(Fixture("special/noversion.exe")));
      WriteFile(base_ + name, "present");
    }
    WriteFile(deps_ + kPathSeparator + "sqlite3.def", "EXPORTS\r\n");
    WriteFile(base_ + "sqlite3.def", "present");
    for (const char* entry : {"TarnProSis", "TarnPDV", "TarnPro", "QuovaBackUp"}) {
      const std::string exe = std::string(entry) + ".exe";
      WriteFile(base_ + exe, ReadFile(Fixture("old/" + exe)));
      WriteFile(builds_ + kPathSeparator + exe, ReadFile(Fixture("new/" + exe)));
    }
    Publish({"keygen", "-W", "-p", root_.file("k.pub"), "-s", root_.file("k.key")});
    Publish({"deps", "-s", root_.file("k.key"), "--server", downloads_, deps_});
    Publish({"release", "-s", root_.file("k.key"), "--server", downloads_, builds_});
    Publish({"verify", "-p", root_.file("k.pub"), "--server", downloads_});
    server_.ServeFolder(root_.file("www"));

    const std::string key_line = testing::PublicKeyLine(ReadFile(root_.file("k.pub")));
    WriteFile(base_ + "ConfLocais.ini",
              "[BASEDADOS]\r\nATUALIZA=S\r\n\r\n[INICIALIZADOR]\r\nSERVIDOR=127.0.0.1:" +
                  std::to_string(server_.port()) + "\r\nCHAVEPUBLICA=" + key_line +
                  "\r\nHOSTSPING=127.0.0.1\r\nTEMPOESPERA=10000\r\n");
  }

  void Publish(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const publish::Context context{
        out, err,
        [](const std::string&, bool) -> std::string { throw Error("no password in this test"); },
        [] { return std::int64_t{1765843200}; }};
    ASSERT_EQ(publish::RunPublish(args, context), 0) << args[0] << ": " << err.str();
  }

  // The launcher's start-up with the update forced (no consent question).
  void RunLauncher() {
    LauncherServices services;
    services.view = &view_;
    services.sleeper = &sleeper_;
    services.pinger = pinger_.get();
    services.processes = processes_.get();
    services.starter = &starter_;
    services.http = http_.get();
    services.own_executable = base_ + "TarnPro.exe";
    services.arguments = {"S"};
    services.loading_resource = "GIF89a";
    Tfprincipal window(std::move(services));
    const auto abort = [] { FAIL() << "the launcher ended on an error"; };
    RunEventHandler(
        window, [&] { window.FormCreate(); }, false, abort);
    RunEventHandler(
        window, [&] { window.FormShow(); }, false, abort);
    RunEventHandler(
        window, [&] { window.Timer1Timer(); }, true, abort);
  }

  std::string Installed(const std::string& entry) {
    const std::string path = base_ + entry + ".exe";
    return FileExists(path) ? ReadVersionText(path) : "missing";
  }

  TempDir root_{"publicado"};
  std::string base_ = root_.file("Suíte") + kPathSeparator;
  std::string downloads_ = root_.file("www") + kPathSeparator + "downloads";
  std::string builds_ = root_.file("builds");
  std::string deps_ = root_.file("deps");
  testing::TestHttpServer server_;
  testing::ScriptedView view_;
  testing::RecordingSleeper sleeper_;
  std::unique_ptr<Pinger> pinger_ = MakeSystemPinger();
  std::unique_ptr<ProcessLister> processes_ = MakeSystemProcessLister();
  std::unique_ptr<HttpTransport> http_ = MakeSystemHttpTransport();
  RecordingStarter starter_;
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
