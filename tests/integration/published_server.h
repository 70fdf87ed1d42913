// A suite installed with the older builds, an update server folder made by
// tarnpro-publish and served over real HTTP, and the launcher's whole
// start-up run against it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs_utf8.h"
#include "base/platform.h"
#include "base/process_start.h"
#include "formats/pe_version_reader.h"
#include "launcher/background_run.h"
#include "launcher/startup_sequence.h"
#include "launcher/uprincipal.h"
#include "net/http_transport.h"
#include "publish.h"
#include "support/fixture_env.h"
#include "support/scripted_view.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "syscheck/ping.h"
#include "syscheck/process_list.h"

namespace tarnpro::test_support {

// Starting the suite's programs is not what these tests are about.
class RecordingStarter : public ProcessStarter {
 public:
  std::vector<std::string> started;
  void Start(const std::string& program_path) override { started.push_back(program_path); }
};

// Public, so that tables of cases can reach in.
class PublishedServer : public ::testing::Test {
 public:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(PathFromUtf8(base_));
    fs::create_directories(PathFromUtf8(downloads_));
    fs::create_directories(PathFromUtf8(builds_));
    fs::create_directories(PathFromUtf8(deps_));
    for (const char* name : {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll"}) {
      WriteFile(deps_ + kPathSeparator + name, ReadFile(FixtureProgram("special/noversion.exe")));
      WriteFile(base_ + name, "present");
    }
    WriteFile(deps_ + kPathSeparator + "sqlite3.def", "EXPORTS\r\n");
    WriteFile(base_ + "sqlite3.def", "present");
    InstallOldSuite();
    CopySuite("new", builds_ + kPathSeparator);
    Publish({"keygen", "-W", "-p", root_.file("k.pub"), "-s", root_.file("k.key")});
    server_.ServeFolder(root_.file("www"));
    WriteSettings("");
  }

  // ConfLocais.ini trusting k.pub, with extra INICIALIZADOR lines. Only
  // with ATUALIZA other than S does the argument S force the update.
  void WriteSettings(const std::string& extra_lines, const std::string& atualiza = "S") {
    const std::string key_line = PublicKeyLine(ReadFile(root_.file("k.pub")));
    WriteFile(base_ + "ConfLocais.ini",
              "[BASEDADOS]\r\nATUALIZA=" + atualiza + "\r\n\r\n[INICIALIZADOR]\r\nSERVIDOR=" +
                  ServerAddress() + "\r\nCHAVEPUBLICA=" + key_line +
                  "\r\nHOSTSPING=" + probe_hosts_ + "\r\nTEMPOESPERA=10000\r\n" + extra_lines);
  }

  // SERVIDOR: the test server unless server_address_ names another.
  std::string ServerAddress() const {
    return server_address_.empty() ? "127.0.0.1:" + std::to_string(server_.port())
                                   : server_address_;
  }

  // Dependency files and every new build, signed with k.key.
  void PublishAll(const std::vector<std::string>& release_options = {}) {
    Publish({"deps", "-s", root_.file("k.key"), "--server", downloads_, deps_, "--channel",
             "producao"});
    std::vector<std::string> args = {"release",  "-s",       root_.file("k.key"),
                                     "--server", downloads_, builds_};
    args.insert(args.end(), release_options.begin(), release_options.end());
    Publish(args);
    Publish({"verify", "-p", root_.file("k.pub"), "--server", downloads_});
  }

  // The suite's four builds of a fixture set ("old", "new") copied into
  // folder (ending in a separator).
  static void CopySuite(const std::string& set, const std::string& folder) {
    for (const char* entry : {"TarnProSis", "TarnPDV", "TarnPro", "QuovaBackUp"}) {
      const std::string exe = std::string(entry) + ".exe";
      WriteFile(folder + exe, ReadFile(FixtureProgram(set + "/" + exe)));
    }
  }
  // The suite as installed before any update, on this or another PC.
  void InstallOldSuite() const { CopySuite("old", base_); }
  // A folder holding the old builds, to publish from.
  std::string OldBuilds() const {
    const std::string folder = root_.file("oldbuilds");
    std::filesystem::create_directories(PathFromUtf8(folder));
    CopySuite("old", folder + kPathSeparator);
    return folder;
  }
  // A release of the builds the shop has.
  void PublishOldBuilds() {
    Publish({"release", "-s", root_.file("k.key"), "--server", downloads_, OldBuilds(), "--channel",
             "producao"});
  }

  // The old builds published first, then the new ones with their patches.
  void PublishOldThenNew() {
    PublishOldBuilds();
    now_ += 60;
    PublishAll();
  }

  struct Published {
    int code = 0;
    std::string err;
  };
  // A run of tarnpro-publish, whatever it ends with.
  Published PublishOutcome(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const publish::Context context{
        out, err,
        [](const std::string&, bool) -> std::string { throw Error("no password in this test"); },
        [this] { return now_; }};
    const int code = publish::RunPublish(args, context);
    return {code, err.str()};
  }

  void Publish(const std::vector<std::string>& args) {
    const Published published = PublishOutcome(args);
    ASSERT_EQ(published.code, 0) << args[0] << ": " << published.err;
  }

  // What a launcher of the base folder works with.
  LauncherServices Services(std::vector<std::string> arguments) {
    LauncherServices services;
    services.sleeper = &sleeper_;
    services.pinger = pinger_.get();
    services.processes = processes_.get();
    services.starter = &starter_;
    services.http = http_.get();
    services.own_executable = base_ + "TarnPro.exe";
    services.arguments = std::move(arguments);
    services.loading_resource = "GIF89a";
    services.background = background_;
    return services;
  }

  // The launcher's start-up; a consent question is answered Yes.
  void RunLauncher(std::vector<std::string> arguments = {"S"}) {
    Tfprincipal window(view_, Services(std::move(arguments)));
    const auto abort = [] { FAIL() << "the launcher ended on an error"; };
    RunEventHandler(
        window, [&] { window.FormCreate(); }, false, abort);
    RunEventHandler(
        window, [&] { window.FormShow(); }, false, abort);
    RunEventHandler(
        window, [&] { window.Timer1Timer(); }, true, abort);
  }

  // The support log of the runs so far ("" when none).
  std::string SupportLog() const {
    return FileExists(base_ + "TarnPro.log") ? ReadFile(base_ + "TarnPro.log") : "";
  }
  // A run ended on the manifest that did not arrive.
  bool ShowedCannotCheck() const {
    for (const auto& box : view_.boxes) {
      if (box.text == "Não foi possível verificar atualizações") return true;
    }
    return false;
  }

  std::string Installed(const std::string& entry) {
    const std::string path = base_ + entry + ".exe";
    return FileExists(path) ? ReadVersionText(path) : "missing";
  }

  std::string Served(const std::string& relative) const {
    std::string path = downloads_;
    for (char c : "/" + relative) path += c == '/' ? kPathSeparator : c;
    return path;
  }

  TempDir root_{"publicado"};
  std::string base_ = root_.file("Suíte") + kPathSeparator;
  std::string downloads_ = root_.file("www") + kPathSeparator + "downloads";
  std::string builds_ = root_.file("builds");
  std::string deps_ = root_.file("deps");
  std::int64_t now_ = 1765843200;
  TestHttpServer server_;
  std::string server_address_;
  // HOSTSPING of the settings.
  std::string probe_hosts_ = "127.0.0.1";
  ScriptedView view_;
  RecordingSleeper sleeper_;
  std::unique_ptr<Pinger> pinger_ = MakeSystemPinger();
  std::unique_ptr<ProcessLister> processes_ = MakeSystemProcessLister();
  std::unique_ptr<HttpTransport> http_ = MakeSystemHttpTransport();
  RecordingStarter starter_;
  // The background mode's starter, when a test has one.
  BackgroundStarter* background_ = nullptr;
};

// The same, served by the nginx that tests/support/network_fixture.py starts
// around the program, whose log tells what reached the server. nginx serves
// one folder for the whole program: each test publishes into it from scratch.
class NginxPublishedServer : public PublishedServer {
 public:
  NginxPublishedServer() {
    downloads_ = FixtureEnv("TARNPRO_TEST_NGINX_ROOT") + kPathSeparator + "downloads";
    server_address_ = "127.0.0.1:" + FixtureEnv("TARNPRO_TEST_NGINX_PORT");
  }
  void SetUp() override {
    std::filesystem::remove_all(PathFromUtf8(downloads_));
    PublishedServer::SetUp();
  }
  static std::string NginxLog() { return FixtureEnv("TARNPRO_TEST_NGINX_LOG"); }
};

}  // namespace tarnpro::test_support
