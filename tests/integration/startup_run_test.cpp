// Whole runs of the launcher, from window creation to the end request, with
// a scripted view and recorded waits, against a real local update server
// whose files are signed, in real folders, with real fixture programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/ini_file.h"
#include "base/platform.h"
#include "base/process_start.h"
#include "base/text_encoding.h"
#include "formats/pe_version_reader.h"
#include "launcher/startup_sequence.h"
#include "launcher/uprincipal.h"
#include "net/http_transport.h"
#include "support/child_process.h"
#include "support/scripted_view.h"
#include "support/split_lines.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "syscheck/ping.h"
#include "syscheck/process_check.h"
#include "syscheck/process_list.h"

namespace tarnpro {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

const char* const kEntries[] = {"TarnProSis", "TarnPDV", "TarnPro", "QuovaBackUp"};
const std::string kNewManifest = "1.1.0.61\r\n1.1.0.58\r\n1.1.0.56\r\n1.0.0.12\r\n";
const std::string kOldManifest = "1.1.0.50\r\n1.1.0.50\r\n1.1.0.55\r\n1.0.0.10\r\n";
// Only TarnPDV newer than the old suite.
const std::string kOnlyPdvNewer = "1.1.0.50\r\n1.1.0.58\r\n1.1.0.55\r\n1.0.0.10\r\n";

std::string BuildPath(const std::string& relative) { return test_support::BuildTreePath(relative); }

std::string PublicKeyLine() {
  return test_support::PublicKeyLine(
      ReadFile(test_support::SourceTreePath("tests/fixtures/keys/test.pub")));
}

#if defined(TARNPRO_POSIX)
// "<Entry> <FileVersion>" of an executable.
std::string Describe(const std::string& path) {
  return fs::path(PathFromUtf8(path)).stem().string() + " " + ReadVersionText(path);
}

// The suite's programs are Windows programs: the host build records what
// would have been started (the windows build starts them for real).
class RecordingStarter : public ProcessStarter {
 public:
  std::vector<std::string> started;
  void Start(const std::string& program_path) override {
    if (!FileExists(program_path)) throw Error("cannot start " + program_path);
    started.push_back(Describe(program_path));
  }
};
#endif

// The real probe and the real (or recording) starter, each call also written
// to the view's log ("probe", "start"), so that rows can check the order of
// probes, downloads, waits and the start.
class LoggedPinger : public Pinger {
 public:
  LoggedPinger(Pinger& real, std::vector<std::string>& log) : real_(real), log_(log) {}
  int Ping(const std::string& host) override {
    log_.push_back("probe");
    return real_.Ping(host);
  }
  int Connect(const std::string& address) override {
    log_.push_back("connect");
    return real_.Connect(address);
  }

 private:
  Pinger& real_;
  std::vector<std::string>& log_;
};

class LoggedStarter : public ProcessStarter {
 public:
  LoggedStarter(ProcessStarter& real, std::vector<std::string>& log) : real_(real), log_(log) {}
  void Start(const std::string& program_path) override {
    log_.push_back("start");
    real_.Start(program_path);
  }

 private:
  ProcessStarter& real_;
  std::vector<std::string>& log_;
};

// The lines of the log that are among the kinds, in order.
std::vector<std::string> LinesOf(const std::vector<std::string>& log,
                                 const std::vector<std::string>& kinds) {
  std::vector<std::string> lines;
  for (const std::string& line : log) {
    if (std::find(kinds.begin(), kinds.end(), line) != kinds.end()) lines.push_back(line);
  }
  return lines;
}

// What the log holds after each occurrence of the line, up to the next
// caption, download window or status line: what a step did after setting
// its title.
std::vector<std::vector<std::string>> AfterEach(const std::vector<std::string>& log,
                                                const std::string& line) {
  std::vector<std::vector<std::string>> found;
  for (auto at = std::find(log.begin(), log.end(), line); at != log.end();
       at = std::find(at, log.end(), line)) {
    std::vector<std::string>& after = found.emplace_back();
    for (++at; at != log.end() && at->rfind("caption:", 0) != 0 && at->rfind("status:", 0) != 0 &&
               *at != "download-window";
         ++at) {
      after.push_back(*at);
    }
  }
  return found;
}

// Public, so that tables of cases can reach in.
class StartupRun : public ::testing::Test {
 public:
  void SetUp() override {
    base_ = root_.file("Área de Trabalho") + kPathSeparator;
    fs::create_directories(PathFromUtf8(base_));
    fs::copy(PathFromUtf8(BuildPath("update-server/server")), PathFromUtf8(server_root_.path()),
             fs::copy_options::recursive);
    server_.ServeFolder(server_root_.path());
    sleeper_.log = &view_.log;
    SetManifest(kNewManifest);
    for (const char* dependency :
         {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"}) {
      WriteFile(base_ + dependency, "present");
    }
  }

  // Programs a test started must be gone before the next test's in-use pass
  // looks at the process list.
  void TearDown() override {
    for (int i = 0; i < 100; ++i) {
      bool running = false;
      for (const char* entry : kEntries) {
        running = running || IsProcessRunning(*processes_, std::string(entry) + ".exe");
      }
      if (!running) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::string Versions() const { return base_ + "versoes" + kPathSeparator; }
  std::string Served(const std::string& relative) const {
    return server_root_.path() + "/downloads/" + relative;
  }

  void InstallOld(std::initializer_list<const char*> entries) {
    for (const char* entry : entries) {
      fs::copy_file(PathFromUtf8(BuildPath(std::string("fixtures/old/") + entry + ".exe")),
                    PathFromUtf8(base_ + entry + ".exe"), fs::copy_options::overwrite_existing);
    }
  }
  void InstallAllOld() { InstallOld({"TarnProSis", "TarnPDV", "TarnPro", "QuovaBackUp"}); }

  void SetManifest(const std::string& text) { WriteFile(Served("tarnpro/versao.txt"), text); }
  // The old suite with updates on (ATUALIZA=S) and the manifest served.
  void OldSuiteWithUpdatesOn(const std::string& manifest) {
    InstallAllOld();
    WriteSettings("S");
    SetManifest(manifest);
  }

  // Replaces a served archive (and its signature) by one of the misbehaving
  // fixtures.
  void ServeExtra(const std::string& extra, const std::string& archive) {
    for (const std::string suffix : {"", ".minisig"}) {
      fs::copy_file(
          PathFromUtf8(BuildPath("update-server/extras/" + extra + "/" + archive + suffix)),
          PathFromUtf8(Served("tarnpro/" + archive + suffix)),
          fs::copy_options::overwrite_existing);
    }
  }

  void WriteSettings(const std::string& atualiza, bool online = true) {
    std::string text = "[BASEDADOS]\r\n";
    if (!atualiza.empty()) text += "ATUALIZA=" + atualiza + "\r\n";
    text += "\r\n[INICIALIZADOR]\r\nSERVIDOR=" + server_scheme_ +
            "127.0.0.1:" + std::to_string(server_.port()) + server_folder_ +
            "\r\nCHAVEPUBLICA=" + PublicKeyLine() +
            "\r\nHOSTSPING=" + (online ? "127.0.0.1" : "nao-existe.invalid") +
            "\r\nTEMPOESPERA=10000\r\n";
    WriteFile(base_ + "ConfLocais.ini", text);
  }

  // Creates the window, shows it and lets the start-up timer fire once, with
  // the general error handler around each handler as the program has it.
  void Run(std::vector<std::string> arguments = {}) {
    LauncherServices services;
    services.sleeper = &sleeper_;
    services.pinger = &logged_pinger_;
    services.processes = processes_.get();
    services.starter = &logged_starter_;
    services.http = http_.get();
    services.own_executable = base_ + "TarnPro.exe";
    services.arguments = std::move(arguments);
    services.loading_resource = "GIF89a";
    services.update_held_elsewhere = update_held_elsewhere_;
    window_ = std::make_unique<Tfprincipal>(view_, std::move(services));
    const auto abort = [this] { aborted_ = true; };
    RunEventHandler(
        *window_, [this] { window_->FormCreate(); }, false, abort);
    RunEventHandler(
        *window_, [this] { window_->FormShow(); }, false, abort);
    ASSERT_TRUE(view_.timer_enabled);
    RunEventHandler(
        *window_, [this] { window_->Timer1Timer(); }, true, abort);
  }

  // "<Entry> <version>" of every program started, in order.
  std::vector<std::string> Started() {
#if defined(TARNPRO_POSIX)
    return starter_->started;
#else
    const std::string log = base_ + "started.log";
    // The started program writes its line on its own time.
    for (int i = 0; i < 100 && !FileExists(log); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!FileExists(log)) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return test_support::SplitLines(ReadFile(log), "\r\n");
#endif
  }

  std::string InstalledVersion(const std::string& entry) {
    const std::string path = base_ + entry + ".exe";
    return FileExists(path) ? ReadVersionText(path) : "missing";
  }

  int RequestsFor(const std::string& path) const {
    const auto requests = server_.requests();
    return static_cast<int>(std::count(requests.begin(), requests.end(), "/downloads/" + path));
  }
  bool AnyArchiveRequested() const {
    for (const auto& request : server_.requests()) {
      if (request.find(".zip") != std::string::npos) return true;
    }
    return false;
  }

  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& line : view_.log) {
      if (line.rfind("caption:", 0) == 0) captions.push_back(line.substr(8));
    }
    return captions;
  }

  TempDir root_{"Suíte Tarn"};
  TempDir server_root_;
  std::string base_;
  test_support::TestHttpServer server_;
  test_support::ScriptedView view_;
  test_support::RecordingSleeper sleeper_;
  std::unique_ptr<Pinger> pinger_ = MakeSystemPinger();
  std::unique_ptr<ProcessLister> processes_ = MakeSystemProcessLister();
  std::unique_ptr<HttpTransport> http_ = MakeSystemHttpTransport();
#if defined(TARNPRO_POSIX)
  std::unique_ptr<RecordingStarter> starter_ = std::make_unique<RecordingStarter>();
#else
  std::unique_ptr<ProcessStarter> starter_ = MakeSystemProcessStarter();
#endif
  LoggedPinger logged_pinger_{*pinger_, view_.log};
  LoggedStarter logged_starter_{*starter_, view_.log};
  std::unique_ptr<Tfprincipal> window_;
  bool aborted_ = false;
  bool update_held_elsewhere_ = false;
  // Written around the test server's address in SERVIDOR.
  std::string server_scheme_;
  std::string server_folder_;
};

// --- The server setting ----------------------------------------------------------

// A mirror set up for earlier builds serves the update folder below a folder
// of its own (SERVIDOR=host:port/folder); every request goes below it.
TEST_F(StartupRun, ServerSettingWithAFolderUpdatesFromBelowIt) {
  for (const char* scheme : {"", "http://"}) {
    SCOPED_TRACE(scheme);
    const std::string folder = "/espelho/tarn_2.0~a";
    fs::remove_all(PathFromUtf8(server_root_.path() + folder));
    fs::create_directories(PathFromUtf8(server_root_.path() + folder));
    fs::copy(PathFromUtf8(server_root_.path() + "/downloads"),
             PathFromUtf8(server_root_.path() + folder + "/downloads"),
             fs::copy_options::recursive);
    fs::remove(PathFromUtf8(base_ + "started.log"));
    const std::size_t asked_before = server_.requests().size();
    server_scheme_ = scheme;
    server_folder_ = folder + "/";
    InstallAllOld();
    WriteSettings("N");
    Run({"S"});
    EXPECT_EQ(InstalledVersion("TarnProSis"), "1.1.0.61");
    const std::vector<std::string> started = Started();
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.back(), "TarnProSis 1.1.0.61");
    const auto requests = server_.requests();
    ASSERT_GT(requests.size(), asked_before + 1);
    for (std::size_t i = asked_before; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].rfind(folder + "/downloads/", 0), 0u) << requests[i];
    }
  }
}

// --- The start-up decision and the update's ordinary ends ----------------------

// One start-up as a shop meets it: what is installed, the settings, the
// network and the user's answers, and what the run then shows and does.
struct StartupCase {
  const char* label = "";
  bool main_installed = true;  // the old TarnProSis.exe (the other programs always are)
  const char* atualiza = "";   // ATUALIZA ("" for none: on by default)
  bool online = true;
  bool newer_published = true;                             // the manifest names newer versions
  const char* manifest = nullptr;                          // served instead, when set
  std::vector<std::vector<std::string>> arguments = {{}};  // one run for each
  std::vector<int> answers = {};                           // to the boxes, in order
  // What each run shows and does.
  std::vector<std::string> boxes = {};  // texts, in order
  bool server_asked = false;
  const char* main_after = "1.1.0.50";  // TarnProSis's version after the run
  std::vector<std::string> started = {};
  int end_requests = 0;  // 0: not looked at
  // What only this row shows.
  std::function<void(StartupRun&)> also = nullptr;
  // What only this row sets up, before the runs.
  std::function<void(StartupRun&)> before = nullptr;
};

const char* const kMainMissing = "Arquivo executável do sistema não encontrado";
const char* const kUpdateQuestion = "Atualização disponível\r\nDeseja atualizar ?";

const StartupCase kStartupCases[] = {
    // The manifest names nothing newer: the main program starts, nothing is
    // asked and no archive fetched.
    {.label = "UpToDateStartsTheMainProgramWithoutAsking",
     .atualiza = "S",
     .newer_published = false,
     .server_asked = true,
     .started = {"TarnProSis 1.1.0.50"},
     .end_requests = 2,  // the launch routine's and the sequence's
     .also =
         [](StartupRun& t) {
           EXPECT_EQ(t.RequestsFor("tarnpro/versao.txt"), 1);
           EXPECT_FALSE(t.AnyArchiveRequested());
           EXPECT_EQ(t.view_.status, "Iniciando sistema.....");
           EXPECT_EQ(t.view_.version_line, "Inicializador versão : 1.1.0.55");
           EXPECT_EQ(t.sleeper_.waits, (std::vector<int>{300, 1000}));
         }},
    // Updates off and no argument: no manifest is fetched. The launch routine
    // sets the status, lets it paint, waits a second, starts the program and
    // asks the end; the sequence asks again.
    {.label = "UpdatesOffWithoutArgumentLaunchesAtOnce",
     .atualiza = "N",
     .started = {"TarnProSis 1.1.0.50"},
     .end_requests = 2,
     .also =
         [](StartupRun& t) {
           const auto& log = t.view_.log;
           const auto launch = std::find(log.begin(), log.end(), "status:Iniciando sistema.....");
           EXPECT_EQ(std::vector<std::string>(launch, log.end()),
                     (std::vector<std::string>{"status:Iniciando sistema.....", "pump",
                                               "sleep:1000", "start", "end", "end"}));
         }},
    // The argument S with updates off installs every newer program unasked.
    // Each step of the install pass lets the window paint its title, then
    // waits 300 ms: after the download, after the unpack title, before the
    // copy and at the end of each entry (the launcher's own: after its mark).
    {.label = "ArgumentSForcesTheUpdateWithoutAsking",
     .atualiza = "N",
     .arguments = {{"S"}},
     .server_asked = true,
     .main_after = "1.1.0.61",
     .started = {"TarnProSis 1.1.0.61"},
     .also =
         [](StartupRun& t) {
           EXPECT_EQ(t.InstalledVersion("TarnPDV"), "1.1.0.58");
           EXPECT_EQ(t.InstalledVersion("QuovaBackUp"), "1.0.0.12");
           using Steps = std::vector<std::vector<std::string>>;
           using Lines = std::vector<std::string>;
           const Lines pause = {"pump", "sleep:300"};
           const auto& log = t.view_.log;
           EXPECT_EQ(AfterEach(log, "caption:Descompactando atualizações....."), Steps(4, pause));
           // Before the copy and at the end of the entry; then the next
           // entry's download starts with a pump of its own, or the launch
           // routine follows.
           const Lines copied_then_download = {"pump", "sleep:300", "pump", "sleep:300", "pump"};
           const Lines copied = {"pump", "sleep:300", "pump", "sleep:300"};
           EXPECT_EQ(AfterEach(log, "caption:Atualizando Arquivo TarnProSis"),
                     Steps(1, copied_then_download));
           EXPECT_EQ(AfterEach(log, "caption:Atualizando Arquivo TarnPDV"),
                     Steps(1, copied_then_download));
           EXPECT_EQ(AfterEach(log, "caption:Atualizando Arquivo QuovaBackUp"), Steps(1, copied));
           EXPECT_EQ(AfterEach(log, "caption:Atualizando executavel inicializador do sistema....."),
                     Steps(1, Lines{"pump", "sleep:300", "pump"}));
           // The download's own pumps come before the pause that follows it.
           for (auto at =
                    std::find(log.begin(), log.end(), "caption:Descompactando atualizações.....");
                at != log.end();
                at = std::find(at + 1, log.end(), "caption:Descompactando atualizações.....")) {
             ASSERT_GE(at - log.begin(), 2);
             EXPECT_EQ(std::vector<std::string>(at - 2, at), pause);
           }
         }},
    // Only the exact text S counts.
    {.label = "ArgumentOtherThanSChangesNothing",
     .atualiza = "N",
     .arguments = {{"s"}, {"S "}, {"SS"}, {"-S"}},
     .started = {"TarnProSis 1.1.0.50"}},
    // With updates on, S changes nothing: the user is asked (and says No).
    {.label = "ArgumentSWithUpdatesOnStillAsks",
     .atualiza = "",
     .arguments = {{"S"}},
     .answers = {kButtonNo},
     .boxes = {kUpdateQuestion},
     .server_asked = true,
     .started = {"TarnProSis 1.1.0.50"},
     .also = [](StartupRun& t) { EXPECT_EQ(t.view_.boxes.at(0).style, kStyleQuestionYesNo); }},
    // The main program missing is fetched in forced mode after the message.
    {.label = "MainProgramMissingFetchesItInForcedMode",
     .main_installed = false,
     .atualiza = "N",
     .boxes = {kMainMissing},
     .server_asked = true,
     .main_after = "1.1.0.61",
     .started = {"TarnProSis 1.1.0.61"},
     .also =
         [](StartupRun& t) {
           EXPECT_EQ(t.view_.boxes.at(0).caption, "Problema encontrado");
           EXPECT_EQ(t.view_.boxes.at(0).style, kStyleWarningOk);
         }},
    // Offline it cannot be fetched: the message again from the launch
    // routine, and only the sequence's end request.
    {.label = "MainProgramMissingWhileOfflineShowsTheMessageTwice",
     .main_installed = false,
     .atualiza = "N",
     .online = false,
     .boxes = {kMainMissing, kMainMissing},
     .main_after = "missing",
     .started = {},
     .end_requests = 1},
    // With updates on, the missing main program is not announced: the update
    // procedure runs as usual, asks, and brings it.
    {.label = "MainProgramMissingWithUpdatesOnAsksWithoutTheMessage",
     .main_installed = false,
     .atualiza = "S",
     .answers = {kButtonYes},
     .boxes = {kUpdateQuestion},
     .server_asked = true,
     .main_after = "1.1.0.61",
     .started = {"TarnProSis 1.1.0.61"}},
    // The same with the argument S: it changes nothing where updates are on.
    {.label = "MainProgramMissingWithUpdatesOnAndArgumentSAsks",
     .main_installed = false,
     .atualiza = "",
     .arguments = {{"S"}},
     .answers = {kButtonYes},
     .boxes = {kUpdateQuestion},
     .server_asked = true,
     .main_after = "1.1.0.61",
     .started = {"TarnProSis 1.1.0.61"}},
    // Updates off, the argument S and no main program: forced, so neither the
    // message nor the question.
    {.label = "MainProgramMissingWithArgumentSInstallsUnasked",
     .main_installed = false,
     .atualiza = "N",
     .arguments = {{"S"}},
     .server_asked = true,
     .main_after = "1.1.0.61",
     .started = {"TarnProSis 1.1.0.61"}},
    // Three lines: the fourth entry keeps an empty version and is not updated.
    {.label = "ThreeLineManifestLeavesTheFourthEntry",
     .atualiza = "S",
     .manifest = "1.1.0.61\r\n1.1.0.58\r\n1.1.0.56\r\n",
     .answers = {kButtonYes},
     .boxes = {kUpdateQuestion},
     .server_asked = true,
     .main_after = "1.1.0.61",
     .started = {"TarnProSis 1.1.0.61"},
     .also =
         [](StartupRun& t) {
           EXPECT_EQ(t.InstalledVersion("TarnPDV"), "1.1.0.58");
           EXPECT_EQ(t.InstalledVersion("QuovaBackUp"), "1.0.0.10");
           for (const std::string& request : t.server_.requests()) {
             EXPECT_EQ(request.find("QuovaBackUp"), std::string::npos) << request;
           }
         }},
    // Six lines: the fifth and sixth are read and ignored.
    {.label = "SixLineManifestIgnoresTheLastTwo",
     .atualiza = "S",
     .manifest = "1.1.0.50\r\n1.1.0.50\r\n1.1.0.55\r\n1.0.0.12\r\n9.9.9.9\r\nTarnPDV\r\n",
     .answers = {kButtonYes},
     .boxes = {kUpdateQuestion},
     .server_asked = true,
     .started = {"TarnProSis 1.1.0.50"},
     .also =
         [](StartupRun& t) {
           EXPECT_EQ(t.InstalledVersion("QuovaBackUp"), "1.0.0.12");
           EXPECT_EQ(t.InstalledVersion("TarnPDV"), "1.1.0.50");
           EXPECT_EQ(t.RequestsFor("tarnpro/QuovaBackUp_1.0.0.12.zip"), 1);
           for (const std::string& request : t.server_.requests()) {
             EXPECT_EQ(request.find("9.9.9.9"), std::string::npos) << request;
           }
         }},
    // An empty manifest is a fetch that worked: nothing is newer, nothing asked.
    {.label = "EmptyManifestUpdatesNothing",
     .atualiza = "S",
     .manifest = "",
     .server_asked = true,
     .started = {"TarnProSis 1.1.0.50"},
     .end_requests = 2,
     .also =
         [](StartupRun& t) {
           EXPECT_EQ(t.RequestsFor("tarnpro/versao.txt"), 1);
           EXPECT_FALSE(t.AnyArchiveRequested());
           EXPECT_EQ(ReadFile(t.Versions() + "versao.txt"), "");
         }},
    // Two attempts cut short (each resumed until the download gives up), then
    // a whole one: the update goes on, and each failed attempt's partial file
    // is gone before the next starts afresh.
    {.label = "TwoFailedManifestAttemptsThenAGoodOne",
     .atualiza = "S",
     .answers = {kButtonYes},
     .boxes = {kUpdateQuestion},
     .server_asked = true,
     .main_after = "1.1.0.61",
     .started = {"TarnProSis 1.1.0.61"},
     .also =
         [](StartupRun& t) {
           int fresh = 0;
           for (const std::string& head : t.server_.request_heads()) {
             if (head.find("versao.txt") == std::string::npos) continue;
             fresh += head.find("Range:") == std::string::npos ? 1 : 0;
           }
           EXPECT_EQ(fresh, 3);
           EXPECT_FALSE(FileExists(t.Versions() + "versao.txt.part"));
           EXPECT_EQ(ReadFile(t.Versions() + "versao.txt"), kNewManifest);
           // 300 ms after each attempt (the cut ones resumed in between),
           // before the in-use pass's first second.
           const auto& waits = t.sleeper_.waits;
           const auto in_use = std::find(waits.begin(), waits.end(), 1000);
           EXPECT_EQ(std::count(waits.begin(), in_use, 300), 3);
         },
     .before =
         [](StartupRun& t) {
           auto failing = test_support::TestHttpResponse::Ok(kNewManifest);
           failing.cut_sequence = std::vector<std::size_t>(12, 9);
           t.server_.Route("/downloads/tarnpro/versao.txt", failing);
         }},
    // Offline: the installed programs start; no file is touched.
    {.label = "OfflineLaunchesWithoutTouchingFiles",
     .atualiza = "S",
     .online = false,
     .started = {"TarnProSis 1.1.0.50"}},
    // Declined: the installed programs start; only the manifest was fetched.
    {.label = "DeclinedUpdateLaunchesAndTouchesNothing",
     .atualiza = "S",
     .answers = {kButtonNo},
     .boxes = {kUpdateQuestion},
     .server_asked = true,
     .started = {"TarnProSis 1.1.0.50"},
     .also =
         [](StartupRun& t) {
           EXPECT_FALSE(t.AnyArchiveRequested());
           std::vector<std::string> left;
           for (const auto& item : fs::directory_iterator(PathFromUtf8(t.Versions()))) {
             left.push_back(Utf8FromPath(item.path().filename()));
           }
           EXPECT_EQ(left, std::vector<std::string>{"versao.txt"});
         }},
};

class StartupDecision : public StartupRun, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupDecision, ShowsAndStartsWhatTheRowSays) {
  const StartupCase& c = GetParam();
  if (c.main_installed) {
    InstallAllOld();
  } else {
    InstallOld({"TarnPDV", "TarnPro", "QuovaBackUp"});
  }
  WriteSettings(c.atualiza, c.online);
  SetManifest(c.manifest ? c.manifest : c.newer_published ? kNewManifest : kOldManifest);
  if (c.before) c.before(*this);
  for (const std::vector<std::string>& arguments : c.arguments) {
    SCOPED_TRACE(arguments.empty() ? "no argument" : "argument [" + arguments[0] + "]");
    TearDown();  // the program a run before started must be gone
    fs::remove(PathFromUtf8(base_ + "started.log"));
#if defined(TARNPRO_POSIX)
    starter_->started.clear();
#endif
    view_ = test_support::ScriptedView();
    view_.box_answers.assign(c.answers.begin(), c.answers.end());
    Run(arguments);
    std::vector<std::string> boxes;
    for (const auto& box : view_.boxes) boxes.push_back(box.text);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(!server_.requests().empty(), c.server_asked);
    EXPECT_EQ(InstalledVersion("TarnProSis"), c.main_after);
    EXPECT_EQ(Started(), c.started);
    if (c.end_requests != 0) {
      EXPECT_EQ(view_.end_requests, c.end_requests);
    }
    if (c.also) c.also(*this);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupDecision, ::testing::ValuesIn(kStartupCases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

// Another user's launcher updates the shared folder: this user still gets
// the main program, and nothing of the folder is touched meanwhile.
TEST_F(StartupRun, UpdateHeldElsewhereLaunchesWithoutTouchingFiles) {
  OldSuiteWithUpdatesOn(kNewManifest);
  fs::remove(PathFromUtf8(base_ + "sqlite3.def"));
  const std::string half_written = base_ + "TarnPDV.exe.4242-1.tmp";
  WriteFile(half_written, "being copied by the other launcher");
  update_held_elsewhere_ = true;
  Run({"S"});
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_TRUE(FileExists(half_written));
  EXPECT_FALSE(FileExists(base_ + "sqlite3.def"));
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.50");
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
  EXPECT_EQ(view_.end_requests, 2);
  EXPECT_NE(ReadFile(base_ + "TarnPro.log").find("start-up: another launcher may be updating"),
            std::string::npos);
}

TEST_F(StartupRun, AcceptedUpdateInstallsAndHandsOverTheLauncher) {
  InstallAllOld();
  WriteSettings("S");
  Run();
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, "Atualização disponível\r\nDeseja atualizar ?");
  EXPECT_EQ(view_.boxes[0].caption, "Atualização do sistema");
  EXPECT_EQ(view_.boxes[0].style, 36);

  EXPECT_EQ(InstalledVersion("TarnProSis"), "1.1.0.61");
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.58");
  EXPECT_EQ(InstalledVersion("QuovaBackUp"), "1.0.0.12");
  // The launcher never replaces itself: its new executable waits, marked.
  EXPECT_EQ(InstalledVersion("TarnPro"), "1.1.0.55");
  EXPECT_EQ(ReadVersionText(Versions() + "TarnPro.exe"), "1.1.0.56");
  EXPECT_EQ(IniFile(base_ + "ConfLocais.ini").Read("BASEDADOS", "ATUALIZAINICIALIZADOR"), "S");
  // The installed copy keeps the unpacked file's modification time.
  EXPECT_EQ(fs::last_write_time(PathFromUtf8(base_ + "TarnPDV.exe")),
            fs::last_write_time(PathFromUtf8(Versions() + "TarnPDV.exe")));
  // Other archive entries stay in the versions folder.
  EXPECT_TRUE(FileExists(Versions() + "leiame" + kPathSeparator + "notas.txt"));

  EXPECT_EQ(Captions(), (std::vector<std::string>{
                            "Quova Soluções Tarn Pro",
                            "Descompactando atualizações.....",
                            "Atualizando Arquivo TarnProSis",
                            "Descompactando atualizações.....",
                            "Atualizando Arquivo TarnPDV",
                            "Descompactando atualizações.....",
                            "Atualizando executavel inicializador do sistema.....",
                            "Descompactando atualizações.....",
                            "Atualizando Arquivo QuovaBackUp",
                        }));
  // Archives are fetched under the default title; the status line is not
  // used for the install texts.
  ASSERT_GE(view_.download_windows.size(), 5u);
  EXPECT_EQ(view_.download_windows[0]->events[0], "title:Procurando por atualizações.....");
  EXPECT_EQ(view_.download_windows[1]->events[0], "title:Baixando atualizações.....");
  for (const auto& line : view_.log) {
    EXPECT_NE(line, "status:Descompactando atualizações.....");
  }
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.61"});
  // In-use pass: three tests of a second each (the launcher's own entry is
  // not tested); then 300 ms after each download, unpack title and install.
  EXPECT_EQ(std::count(sleeper_.waits.begin(), sleeper_.waits.end(), 1000), 4);
}

TEST_F(StartupRun, MissingManifestStopsAfterFiveAttempts) {
  InstallAllOld();
  WriteSettings("S");
  fs::remove(PathFromUtf8(Served("tarnpro/versao.txt")));
  Run();
  EXPECT_EQ(RequestsFor("tarnpro/versao.txt"), 5);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, "Não foi possível verificar atualizações");
  EXPECT_EQ(view_.boxes[0].caption, "Erro");
  EXPECT_EQ(view_.boxes[0].style, 48);
  EXPECT_TRUE(Started().empty());
  EXPECT_FALSE(FileExists(Versions() + "versao.txt.part"));
  EXPECT_EQ(view_.end_requests, 1);
  // The log ends the run's last word with what support does.
  const std::string log = ReadFile(base_ + "TarnPro.log");
  EXPECT_NE(log.find("update: stopped, no manifest; support: until the server answers, "
                     "ATUALIZA=N in section BASEDADOS of ConfLocais.ini"),
            std::string::npos)
      << log;
}

TEST_F(StartupRun, SuiteProgramInUseStopsTheUpdate) {
  OldSuiteWithUpdatesOn(
      "1.1.0.50\r\n1.1.0.50\r\n1.1.0.55\r\n1.0.0.12\r\n");  // only QuovaBackUp newer
  TempDir elsewhere;
  const std::string running = elsewhere.file("TarnPDV.exe");
  fs::copy_file(PathFromUtf8(test_support::ProcessHelperPath()), PathFromUtf8(running));
  fs::permissions(PathFromUtf8(running), fs::perms::owner_all, fs::perm_options::add);
  test_support::ChildProcess pdv(running, {"60000"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Run();
  ASSERT_EQ(view_.boxes.size(), 2u);
  EXPECT_EQ(view_.boxes[1].text, "O Sistema TarnPDV esta em uso por algum usuário.");
  EXPECT_EQ(view_.boxes[1].caption, "Atenção");
  EXPECT_FALSE(AnyArchiveRequested());
  EXPECT_EQ(InstalledVersion("QuovaBackUp"), "1.0.0.10");
  EXPECT_TRUE(Started().empty());
  EXPECT_EQ(view_.end_requests, 1);
}

// --- Entries that fail on their own --------------------------------------------

TEST_F(StartupRun, MissingFirstArchiveStillInstallsTheSecond) {
  OldSuiteWithUpdatesOn("1.1.0.61\r\n1.1.0.58\r\n1.1.0.55\r\n1.0.0.10\r\n");
  fs::remove(PathFromUtf8(Served("tarnpro/TarnProSis_1.1.0.61.zip")));
  Run();
  EXPECT_EQ(InstalledVersion("TarnProSis"), "1.1.0.50");
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.58");
  EXPECT_FALSE(FileExists(Versions() + "TarnProSis_1.1.0.61.zip"));
  // The 404 page stays in the partial file until the next attempt.
  EXPECT_TRUE(FileExists(Versions() + "TarnProSis_1.1.0.61.zip.part"));
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}

TEST_F(StartupRun, OnlyTheLauncherNewerMarksAndCopiesNothing) {
  OldSuiteWithUpdatesOn("1.1.0.50\r\n1.1.0.50\r\n1.1.0.56\r\n1.0.0.10\r\n");
  const auto before = fs::last_write_time(PathFromUtf8(base_ + "TarnPro.exe"));
  Run();
  EXPECT_EQ(fs::last_write_time(PathFromUtf8(base_ + "TarnPro.exe")), before);
  EXPECT_EQ(ReadVersionText(Versions() + "TarnPro.exe"), "1.1.0.56");
  EXPECT_EQ(IniFile(base_ + "ConfLocais.ini").Read("BASEDADOS", "ATUALIZAINICIALIZADOR"), "S");
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}

// A served TarnPDV archive that must not be installed: the old build stays,
// the versions folder holds no TarnPDV.exe, and the main program starts.
struct BadArchiveCase {
  const char* label;
  const char* extra;  // served as TarnPDV_1.1.0.58.zip, from update-server/extras
  // What only this row sets up before the run, and checks after it.
  std::function<void(StartupRun&)> before;
  std::function<void(StartupRun&)> also;
};

const BadArchiveCase kBadArchiveCases[] = {
    {"ArchiveWithoutTheExecutableInstallsNothingForIt", "noexe",
     [](StartupRun& t) {
       fs::create_directories(PathFromUtf8(t.Versions()));
       // A leftover of an earlier run must not be installed in its place.
       fs::copy_file(PathFromUtf8(BuildPath("fixtures/new/TarnPDV.exe")),
                     PathFromUtf8(t.Versions() + "TarnPDV.exe"));
     },
     [](StartupRun& t) { EXPECT_TRUE(FileExists(t.Versions() + "outro.txt")); }},
    {"TamperedArchiveIsDeletedAndNotInstalled", "tampered", [](StartupRun&) {},
     [](StartupRun& t) { EXPECT_FALSE(FileExists(t.Versions() + "TarnPDV_1.1.0.58.zip")); }},
    {"ArchiveLeadingOutOfTheVersionsFolderIsDeleted", "escape", [](StartupRun&) {},
     [](StartupRun& t) {
       EXPECT_FALSE(FileExists(t.base_ + "fora.txt"));
       EXPECT_FALSE(FileExists(t.Versions() + "TarnPDV_1.1.0.58.zip"));
     }},
};

class BadArchive : public StartupRun, public ::testing::WithParamInterface<BadArchiveCase> {};

TEST_P(BadArchive, InstallsNothingForItsEntry) {
  const BadArchiveCase& c = GetParam();
  OldSuiteWithUpdatesOn(kOnlyPdvNewer);
  ServeExtra(c.extra, "TarnPDV_1.1.0.58.zip");
  c.before(*this);
  Run();
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.50");
  EXPECT_FALSE(FileExists(Versions() + "TarnPDV.exe"));
  c.also(*this);
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}

INSTANTIATE_TEST_SUITE_P(Cases, BadArchive, ::testing::ValuesIn(kBadArchiveCases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

TEST_F(StartupRun, TrailingBlankInTheManifestNamesTheArchive) {
  OldSuiteWithUpdatesOn("1.1.0.50\r\n1.1.0.58 \r\n1.1.0.55\r\n1.0.0.10\r\n");
  fs::copy_file(PathFromUtf8(BuildPath("update-server/extras/blank/TarnPDV_1.1.0.58 .zip")),
                PathFromUtf8(Served("tarnpro/TarnPDV_1.1.0.58 .zip")));
  fs::copy_file(PathFromUtf8(BuildPath("update-server/extras/blank/TarnPDV_1.1.0.58 .zip.minisig")),
                PathFromUtf8(Served("tarnpro/TarnPDV_1.1.0.58 .zip.minisig")));
  Run();
  EXPECT_EQ(RequestsFor("tarnpro/TarnPDV_1.1.0.58 .zip"), 1);
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.58");
}

TEST_F(StartupRun, UnsafeVersionTextIsNeverUsedInAPath) {
  OldSuiteWithUpdatesOn("1.1.0.50\r\n..\\..\\1.1.0.99\r\n1.1.0.55\r\n1.0.0.12\r\n");
  Run();
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.find(".."), std::string::npos) << request;
  }
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.50");
  EXPECT_EQ(InstalledVersion("QuovaBackUp"), "1.0.0.12");
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}

TEST_F(StartupRun, LeftoversOfAnEarlierRunAreCleared) {
  InstallAllOld();
  WriteSettings("S");
  fs::create_directories(PathFromUtf8(Versions()));
  WriteFile(Versions() + "versao.txt", "9.9.9.9\r\n9.9.9.9\r\n9.9.9.9\r\n9.9.9.9\r\n");
  WriteFile(Versions() + "versao.txt.part", "old part");
  WriteFile(Versions() + "TarnProSis_1.1.0.61.zip.part", "old part");
  WriteFile(Versions() + "TarnProSis_1.1.0.61.zip", "not an archive");
  SetManifest(kOldManifest);  // nothing newer on the server
  Run();
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_EQ(ReadFile(Versions() + "versao.txt"), kOldManifest);
  EXPECT_FALSE(FileExists(Versions() + "versao.txt.part"));
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}

TEST_F(StartupRun, DamagedArchiveReachesTheErrorHandlerAndTheLauncherEnds) {
  OldSuiteWithUpdatesOn(kOnlyPdvNewer);
  ServeExtra("damaged", "TarnPDV_1.1.0.58.zip");
  Run();
  ASSERT_EQ(view_.error_dialogs.size(), 1u);
  EXPECT_NE(view_.error_dialogs[0].text.find("Press Abort to kill the program."),
            std::string::npos);
  EXPECT_EQ(view_.error_dialogs[0].caption, "TarnPro");
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.50");
  EXPECT_TRUE(Started().empty());
  // OK answered: nothing is left to do, so the launcher ends.
  EXPECT_EQ(view_.end_requests, 1);
  EXPECT_FALSE(aborted_);
}

// --- Dependency files -----------------------------------------------------------

// Each missing dependency file, in table order and from its server path: one
// reachability probe, its download, 500 ms; a present one is not looked at.
TEST_F(StartupRun, MissingDependencyFilesAreFetchedInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> missing;  // in the base folder
    std::vector<std::string> asked;    // below /downloads/, signatures and release file aside
  };
  const std::vector<Case> cases = {
      {"none missing", {}, {}},
      {"all five missing",
       {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"},
       {"firebird/win64/gbak.exe", "firebird/win64/gfix.exe", "firebird/win64/fbclient.dll",
        "sqlite/win64/sqlite3.dll", "sqlite/win64/sqlite3.def"}},
      {"only sqlite3.def missing", {"sqlite3.def"}, {"sqlite/win64/sqlite3.def"}},
      {"the last before the first",
       {"sqlite3.def", "gbak.exe"},
       {"firebird/win64/gbak.exe", "sqlite/win64/sqlite3.def"}},
  };
  InstallAllOld();
  WriteSettings("N");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();  // the program the run before started must be gone
    for (const char* name :
         {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"}) {
      WriteFile(base_ + name, "present");
    }
    for (const std::string& name : c.missing) fs::remove(PathFromUtf8(base_ + name));
    view_ = test_support::ScriptedView();
    sleeper_.waits.clear();
    const std::size_t asked_before = server_.requests().size();
    Run();
    std::vector<std::string> asked;
    const auto requests = server_.requests();
    for (std::size_t i = asked_before; i < requests.size(); ++i) {
      const std::string& path = requests[i];
      if (path.ends_with(".minisig")) {
        EXPECT_EQ(path, requests.at(i - 1) + ".minisig");
        continue;
      }
      if (path.ends_with("release.txt")) continue;
      asked.push_back(path.substr(std::string("/downloads/").size()));
    }
    EXPECT_EQ(asked, c.asked);
    std::vector<std::string> order;
    std::vector<int> waits;
    for (std::size_t i = 0; i < c.missing.size(); ++i) {
      order.insert(order.end(), {"probe", "download-window", "sleep:500"});
      waits.push_back(500);
    }
    waits.push_back(1000);  // the launch routine's
    EXPECT_EQ(LinesOf(view_.log, {"probe", "download-window", "sleep:500"}), order);
    EXPECT_EQ(sleeper_.waits, waits);
    for (const auto& window : view_.download_windows) {
      EXPECT_EQ(window->events.at(0), "title:Baixando Dependência");
    }
    for (const char* name :
         {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"}) {
      const bool missing = std::find(c.missing.begin(), c.missing.end(), name) != c.missing.end();
      EXPECT_EQ(ReadFile(base_ + name) == "present", !missing) << name;
    }
    if (!c.missing.empty()) {
      // The release file is asked for once, before the first file (there is
      // none here), and each signed file's signature right after it.
      EXPECT_EQ(requests.at(asked_before), "/downloads/tarnpro/release.txt");
      EXPECT_EQ(std::count(requests.begin() + asked_before, requests.end(),
                           "/downloads/tarnpro/release.txt"),
                1);
    }
    const auto def = std::find(c.missing.begin(), c.missing.end(), "sqlite3.def");
    if (def != c.missing.end()) {
      EXPECT_EQ(ReadFile(base_ + "sqlite3.def"), "EXPORTS\r\nsqlite3_open\r\n");
    }
  }
}

TEST_F(StartupRun, DependencyFilesAreSkippedSilentlyOffline) {
  InstallAllOld();
  WriteSettings("N", /*online=*/false);
  for (const char* name : {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"}) {
    fs::remove(PathFromUtf8(base_ + name));
  }
  Run();
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_EQ(sleeper_.waits, (std::vector<int>{1000}));
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}

TEST_F(StartupRun, ForgedDependencyIsDeletedAndTheRunGoesOn) {
  InstallAllOld();
  WriteSettings("N");
  fs::remove(PathFromUtf8(base_ + "fbclient.dll"));
  WriteFile(Served("firebird/win64/fbclient.dll"), "MZ forged library");
  Run();
  EXPECT_FALSE(FileExists(base_ + "fbclient.dll"));
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}

#if defined(TARNPRO_WINDOWS)
TEST_F(StartupRun, LockedTargetKeepsTheOldExecutable) {
  OldSuiteWithUpdatesOn("1.1.0.50\r\n1.1.0.58\r\n1.1.0.55\r\n1.0.0.12\r\n");
  {
    // An open handle that shares nothing stands for a program holding it.
    std::unique_ptr<FILE, int (*)(FILE*)> lock(
        _wfsopen(PathFromUtf8(base_ + "TarnPDV.exe").c_str(), L"rb",
                 0x20 /* _SH_DENYWR, as a running program */),
        &fclose);
    ASSERT_TRUE(lock);
    Run();
  }
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.50");
  EXPECT_EQ(InstalledVersion("QuovaBackUp"), "1.0.0.12");
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}
#endif

// --- Bad days: files written by others, failed steps -----------------------------

// A settings file written in Windows-1252 by an older editor, with a
// comment after the section name and a versions folder whose path holds
// accented letters: read as it is meant, and the hand-over mark added in
// the same code page, every other byte kept.
TEST_F(StartupRun, HandOverMarkIsWrittenInTheFilesOwnCodePage) {
  InstallAllOld();
  const std::string versions = root_.file(
                                   "Vers\xC3\xB5"
                                   "es S\xC3\xA3o Jos\xC3\xA9") +
                               kPathSeparator;
  fs::create_directories(PathFromUtf8(versions));
  const auto ansi_versions = AnsiFromUtf8(versions);
  ASSERT_TRUE(ansi_versions) << "the test folder's path does not fit Windows-1252";
  const std::string before =
      "; configura\xE7\xE3o local\r\n[BASEDADOS] ; pasta das vers\xF5"
      "es\r\nVERSOES=" +
      *ansi_versions + "\r\nATUALIZA=S\r\n\r\n[INICIALIZADOR]\r\nSERVIDOR=127.0.0.1:" +
      std::to_string(server_.port()) + "\r\nCHAVEPUBLICA=" + PublicKeyLine() +
      "\r\nHOSTSPING=127.0.0.1\r\n";
  WriteFile(base_ + "ConfLocais.ini", before);
  SetManifest("1.1.0.50\r\n1.1.0.50\r\n1.1.0.56\r\n1.0.0.10\r\n");
  Run();
  EXPECT_TRUE(view_.error_dialogs.empty()) << view_.error_dialogs.front().text;
  EXPECT_EQ(ReadVersionText(versions + "TarnPro.exe"), "1.1.0.56");
  const std::string marked =
      "; configura\xE7\xE3o local\r\n[BASEDADOS] ; pasta das vers\xF5"
      "es\r\nVERSOES=" +
      *ansi_versions + "\r\nATUALIZA=S\r\nATUALIZAINICIALIZADOR=S\r\n\r\n[INICIALIZADOR]" +
      before.substr(before.find("\r\nSERVIDOR="));
  EXPECT_EQ(ReadFile(base_ + "ConfLocais.ini"), marked);
  EXPECT_FALSE(FolderExists(Versions()));
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}

// A step of the window creation that fails (a suite program whose version
// cannot be read) leaves the update check off, as the settings file has it:
// the main program starts, nothing is fetched or offered.
TEST_F(StartupRun, FailedCreationStepLaunchesTheMainProgram) {
  InstallAllOld();
  WriteFile(base_ + "TarnPDV.exe", "MZ but nothing more");
  WriteSettings("N");
  Run();
  ASSERT_EQ(view_.error_dialogs.size(), 1u);
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}

// VERSOES naming the base folder is not used: otherwise the installed main
// program would be deleted before its download, and a failed download would
// leave none.
TEST_F(StartupRun, VersionsFolderNamingTheBaseFolderKeepsTheMainProgram) {
  InstallAllOld();
  WriteSettings("S");
  IniFile(base_ + "ConfLocais.ini").WriteString("BASEDADOS", "VERSOES", base_);
  SetManifest("1.1.0.61\r\n1.1.0.58\r\n1.1.0.55\r\n1.0.0.10\r\n");
  fs::remove(PathFromUtf8(Served("tarnpro/TarnProSis_1.1.0.61.zip")));
  Run();
  EXPECT_EQ(InstalledVersion("TarnProSis"), "1.1.0.50");
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.58");
  EXPECT_TRUE(FileExists(Versions() + "TarnPDV_1.1.0.58.zip"));
  EXPECT_EQ(IniFile(base_ + "ConfLocais.ini").Read("BASEDADOS", "VERSOES"), Versions());
  EXPECT_TRUE(view_.boxes.size() == 1u && view_.boxes[0].style == 36);
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}

// A run cut short leaves temporary files of the copy or the settings write;
// the next start removes them, and fetching an entry's archive removes its
// partial archives of other versions. Nothing else goes: not a user's files
// that look alike, nor files of names the launcher never writes.
TEST_F(StartupRun, LeftoversOfInterruptedRunsDoNotPileUp) {
  InstallAllOld();
  WriteSettings("S");
  fs::create_directories(PathFromUtf8(Versions()));
  const std::vector<std::string> gone = {base_ + "ConfLocais.ini.4242-0.tmp",
                                         base_ + "TarnPDV.exe.4242-1.tmp",
                                         base_ + "loading.gif.12-0.tmp",
                                         base_ + "gbak.exe.5-1.tmp",
                                         Versions() + "TarnProSis_1.1.0.59.zip.part",
                                         Versions() + "TarnProSis_9.9.zip.part"};
  const std::vector<std::string> kept = {base_ + "notas.tmp",
                                         base_ + "Relatorio.2024-12.tmp",
                                         base_ + "backup.20241216-1030.tmp",
                                         base_ + "TarnPro.exe.77-3.tmp",
                                         Versions() + "TarnPro.exe.77-3.tmp",
                                         Versions() + "ConfLocais.ini.4242-0.tmp",
                                         Versions() + "TarnPDV_1.1.0.57.zip.part",
                                         Versions() + "TarnProSis_1.1.0.59.zip",
                                         Versions() + "TarnProSisX_1.zip.part"};
  for (const auto& path : gone) WriteFile(path, "left over");
  for (const auto& path : kept) WriteFile(path, "kept");
  SetManifest("1.1.0.61\r\n1.1.0.50\r\n1.1.0.55\r\n1.0.0.10\r\n");
  Run();
  EXPECT_EQ(InstalledVersion("TarnProSis"), "1.1.0.61");
  for (const auto& path : gone) EXPECT_FALSE(FileExists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(FileExists(path)) << path;
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.61"});
}

// --- A server that lies, drips or never ends -----------------------------------

TEST_F(StartupRun, OlderSignedBuildIsNeverInstalledOverANewerOne) {
  InstallAllOld();
  fs::copy_file(PathFromUtf8(BuildPath("fixtures/newer/TarnPDV.exe")),
                PathFromUtf8(base_ + "TarnPDV.exe"), fs::copy_options::overwrite_existing);
  WriteSettings("S");
  // 1.1.0.9 is newer than 1.1.0.10 by the digits alone (11090 > 11010).
  SetManifest("1.1.0.50\r\n1.1.0.9\r\n1.1.0.55\r\n1.0.0.10\r\n");
  ServeExtra("older", "TarnPDV_1.1.0.9.zip");
  Run();
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_FALSE(AnyArchiveRequested());
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.10");
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
}

TEST_F(StartupRun, HostileManifestsEndInTheCheckMessage) {
  InstallAllOld();
  std::string settings_tail = "TEMPOMAXIMO=1000\r\n";
  struct Case {
    const char* name;
    test_support::TestHttpResponse response;
  };
  test_support::TestHttpResponse endless = test_support::TestHttpResponse::Ok("1.1.0.61");
  endless.framing = test_support::TestHttpResponse::Framing::kNoLength;
  endless.endless = true;  // one line of 64 KiB blocks, never ending
  test_support::TestHttpResponse dripping = test_support::TestHttpResponse::Ok(kNewManifest);
  dripping.drip_bytes = 1;
  dripping.drip_interval_ms = 100;  // whole only after 4 s
  test_support::TestHttpResponse huge = test_support::TestHttpResponse::Ok(std::string(70000, '9'));
  const Case cases[] = {{"endless", endless}, {"dripping", dripping}, {"huge", huge}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_ = test_support::ScriptedView();
    WriteSettings("S");
    WriteFile(base_ + "ConfLocais.ini", ReadFile(base_ + "ConfLocais.ini") + settings_tail);
    server_.Route("/downloads/tarnpro/versao.txt", c.response);
    const auto start = std::chrono::steady_clock::now();
    Run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].text, "Não foi possível verificar atualizações");
    EXPECT_FALSE(FileExists(Versions() + "versao.txt"));
    EXPECT_FALSE(FileExists(Versions() + "versao.txt.part"));
    EXPECT_FALSE(AnyArchiveRequested());
  }
  EXPECT_TRUE(Started().empty());
}

TEST_F(StartupRun, OverlongVersionLineReachesTheErrorHandlerShortened) {
  OldSuiteWithUpdatesOn("1.1.0.50\r\n" + std::string(60000, '7') + "\r\n1.1.0.55\r\n1.0.0.10\r\n");
  Run();
  ASSERT_EQ(view_.error_dialogs.size(), 1u);
  const std::string& text = view_.error_dialogs[0].text;
  EXPECT_LT(text.size(), 400u);
  EXPECT_NE(text.find("\"" + std::string(64, '7') + "...\" is an invalid integer"),
            std::string::npos)
      << text;
  EXPECT_FALSE(AnyArchiveRequested());
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.50");
}

// Only the digits of a version text are bounded: a long text converts, and
// the entry it cannot name a file for is passed over while the others are
// installed and the main program starts.
TEST_F(StartupRun, LongVersionTextPassesItsEntryOverAndTheRunGoesOn) {
  OldSuiteWithUpdatesOn("1.1.0.61\r\n1.1.0.58 " + std::string(60000, 'x') +
                        "\r\n1.1.0.55\r\n1.0.0.12\r\n");
  Run();
  EXPECT_TRUE(view_.error_dialogs.empty());
  ASSERT_EQ(view_.boxes.size(), 1u);  // the consent question, nothing else
  EXPECT_EQ(view_.boxes[0].caption, "Atualização do sistema");
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.50");
  EXPECT_EQ(InstalledVersion("TarnProSis"), "1.1.0.61");
  EXPECT_EQ(InstalledVersion("QuovaBackUp"), "1.0.0.12");
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.find("TarnPDV_"), std::string::npos) << request.substr(0, 80);
  }
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.61"});
}

TEST_F(StartupRun, DrippingArchiveIsLeftLikeACutOne) {
  InstallAllOld();
  WriteSettings("S");
  WriteFile(base_ + "ConfLocais.ini",
            ReadFile(base_ + "ConfLocais.ini") + "TAXAMINIMA=2000\r\nJANELATAXA=5000\r\n");
  test_support::TestHttpResponse slow =
      test_support::TestHttpResponse::Ok(ReadFile(Served("tarnpro/TarnPDV_1.1.0.58.zip")));
  slow.drip_bytes = 50;
  slow.drip_interval_ms = 100;  // 500 bytes a second
  server_.Route("/downloads/tarnpro/TarnPDV_1.1.0.58.zip", slow);
  Run();
  EXPECT_EQ(InstalledVersion("TarnPDV"), "1.1.0.50");
  EXPECT_FALSE(FileExists(Versions() + "TarnPDV_1.1.0.58.zip"));
  EXPECT_TRUE(FileExists(Versions() + "TarnPDV_1.1.0.58.zip.part"));
  // The other entries go on as after a cut.
  EXPECT_EQ(InstalledVersion("TarnProSis"), "1.1.0.61");
  EXPECT_EQ(InstalledVersion("QuovaBackUp"), "1.0.0.12");
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.61"});
}

// --- The support log -------------------------------------------------------------

// Each text must appear in the log after the one before it.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& texts) {
  std::size_t from = 0;
  for (const std::string& text : texts) {
    const std::size_t at = log.find(text, from);
    EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << text;
    if (at != std::string::npos) from = at + text.size();
  }
}

TEST_F(StartupRun, TheSupportLogRecordsEachRunsDecisions) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> in_order;
    std::vector<std::string> absent;
  };
  const std::string url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/downloads/";
  const Case cases[] = {
      {"up to date",
       [&] {
         WriteSettings("S");
         SetManifest(kOldManifest);
       },
       {"TarnPro started as " + base_ + "TarnPro.exe, arguments: none",
        "local TarnProSis.exe: version 1.1.0.50", "launcher version 1.1.0.55",
        "setting ATUALIZA: S -> update check on",
        "setting SERVIDOR: 127.0.0.1:" + std::to_string(server_.port()),
        "setting TEMPOESPERA: 10000", "setting TAMANHOMAXIMO: default 2147483648",
        "dependency gbak.exe: present", "dependency sqlite3.def: present",
        "start-up: update check on",
        "ping 127.0.0.1: ", "download " + url + "tarnpro/versao.txt: status 200, ",
        "manifest attempt 1: received", "manifest line 1: \"1.1.0.50\"",
        "entry TarnProSis: local 1.1.0.50, published \"1.1.0.50\": keep", "update: nothing newer",
        "launch: starting " + base_ + "TarnProSis.exe", "start-up: done"},
       {"message box", ".zip", "ERROR"}},
      {"update accepted",
       [&] { WriteSettings("S"); },
       {"entry TarnProSis: local 1.1.0.50, published \"1.1.0.61\": update",
        "entry TarnPro: local 1.1.0.55, published \"1.1.0.56\": update",
        "message box \"Atualização do sistema\" (style 36): Atualização disponível",
        "answered with button 6", "update: consent given",
        "in use check TarnProSis.exe: not running",
        "download " + url + "tarnpro/TarnProSis_1.1.0.61.zip: status 200, ",
        "signature of TarnProSis_1.1.0.61.zip: valid",
        "delivered as " + Versions() + "TarnProSis_1.1.0.61.zip",
        "install TarnProSis: archive " + Versions() + "TarnProSis_1.1.0.61.zip checked",
        "install TarnProSis: unpacked into " + Versions(),
        "install TarnProSis: copy to " + base_ + "TarnProSis.exe done",
        "install TarnPro: new launcher left in " + Versions(),
        "install QuovaBackUp: copy to " + base_ + "QuovaBackUp.exe done",
        "launch: starting " + base_ + "TarnProSis.exe"},
       {"INVALID", "ERROR"}},
      {"update declined",
       [&] {
         WriteSettings("S");
         view_.box_answers = {7};
       },
       {"entry TarnPDV: local 1.1.0.50, published \"1.1.0.58\": update", "answered with button 7",
        "update: consent refused", "launch: starting " + base_ + "TarnProSis.exe"},
       {".zip", "install "}},
      {"tampered archive",
       [&] {
         WriteSettings("S");
         SetManifest(kOnlyPdvNewer);
         ServeExtra("tampered", "TarnPDV_1.1.0.58.zip");
       },
       {"download " + url + "tarnpro/TarnPDV_1.1.0.58.zip: status 200, ",
        "signature of TarnPDV_1.1.0.58.zip: INVALID, the file's bytes do not match the signature",
        "TarnPDV_1.1.0.58.zip: refused, ", "install TarnPDV: archive failed its signature check",
        "launch: starting " + base_ + "TarnProSis.exe"},
       {"unpacked", "copy to"}},
      {"offline",
       [&] { WriteSettings("S", /*online=*/false); },
       {"setting HOSTSPING: nao-existe.invalid", "start-up: update check on",
        "ping nao-existe.invalid: no answer", "internet not reachable",
        "; support: HOSTSPING must name hosts that answer the echo",
        "launch: starting " + base_ + "TarnProSis.exe", "start-up: done"},
       {"download ", "manifest"}},
  };
  const std::regex line_form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^\r\n]*)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallAllOld();
    fs::remove_all(PathFromUtf8(Versions()));
    fs::remove(PathFromUtf8(base_ + "TarnPro.log"));
    SetManifest(kNewManifest);
    view_ = test_support::ScriptedView();
    c.arrange();
    Run();
    const std::string log = ReadFile(base_ + "TarnPro.log");
    ExpectInOrder(log, c.in_order);
    for (const std::string& text : c.absent) EXPECT_EQ(log.find(text), std::string::npos) << text;
    std::size_t start = 0;
    while (start < log.size()) {
      const std::size_t end = log.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << "the last line has no end";
      EXPECT_TRUE(std::regex_match(log.substr(start, end - start), line_form))
          << log.substr(start, end - start);
      start = end + 2;
    }
    TearDown();  // the started program must be gone before the next run
  }
}

TEST_F(StartupRun, ALogThatCannotBeWrittenChangesNothing) {
  OldSuiteWithUpdatesOn(kOldManifest);
  fs::create_directory(PathFromUtf8(base_ + "TarnPro.log"));
  Run();
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_TRUE(view_.error_dialogs.empty());
  EXPECT_EQ(Started(), std::vector<std::string>{"TarnProSis 1.1.0.50"});
  EXPECT_TRUE(FolderExists(base_ + "TarnPro.log"));
}

}  // namespace
}  // namespace tarnpro
