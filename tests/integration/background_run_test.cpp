// The background mode in whole runs against a publication made by
// tarnpro-publish over real HTTP: a start that leaves the update to the
// background transfer, the transfer itself (run here in the test's process,
// as the detached TarnPro.exe runs it) and the next start that installs what
// it staged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/support_log.h"
#include "download/held_part.h"
#include "published_server.h"
#include "ui/hidden_view.h"
#include "update/background_stage.h"

namespace tarnpro {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TestHttpResponse;
using test_support::WriteFile;

class CountingStarter : public BackgroundStarter {
 public:
  int requests = 0;
  void StartBackgroundTransfer() override { ++requests; }
};

class BackgroundRun : public test_support::PublishedServer {
 public:
  void SetUp() override {
    PublishedServer::SetUp();
    background_ = &transfers_;
    PublishUpdates();
    WriteSettings(kBackgroundSettings);
  }
  static constexpr const char* kBackgroundSettings = "SEGUNDOPLANO=S\r\nTEMPOVERIFICACAO=5000\r\n";

  // The new builds only (no patches), unless a case publishes otherwise.
  virtual void PublishUpdates() { PublishAll(); }

  // What the detached TarnPro.exe does: the window's state on a view that
  // shows nothing, then the transfer.
  void RunTransfer() {
    HiddenView hidden;
    Tfprincipal window(hidden, Services({kBackgroundArgument}));
    RunBackgroundTransfer(window);
    CloseSupportLog();
  }

  // Runs the step and returns the paths the server was asked for meanwhile.
  std::vector<std::string> Asked(const std::function<void()>& step) {
    const std::size_t before = server_.requests().size();
    step();
    const std::vector<std::string> all = server_.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
  static bool AnyArchiveOrPatch(const std::vector<std::string>& paths) {
    return std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
      return path.ends_with(".zip") || path.ends_with(".delta") || path.ends_with(".delta2");
    });
  }
  static bool Contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }
  std::string Staged(const std::string& name) const {
    return StageFolder(base_ + "versoes" + kPathSeparator) + name;
  }
  bool Started(const std::string& program) const {
    return std::find(starter_.started.begin(), starter_.started.end(), base_ + program) !=
           starter_.started.end();
  }

  CountingStarter transfers_;
};

// The old builds published first, then the new ones with the patches between
// them, after the case's change to the new builds.
using BuildChange = std::function<void(BackgroundRun&)>;
void PublishWithPatches(BackgroundRun& t, const BuildChange& change) {
  if (change) change(t);
  t.PublishOldThenNew();
}

constexpr const char* kSisPatch = "TarnProSis_1.1.0.50_1.1.0.61.delta";

// A pending update goes to the stage as the patch the foreground would take
// from the installed build where one is published, else as the archive; the
// next start installs what was staged without asking the server for either.
struct PendingCase {
  const char* name;
  bool patches;                         // old builds released, then the new ones with patches
  BuildChange change;                   // to the new builds, before publishing
  BuildChange serve;                    // what the server answers instead, after publishing
  const char* settings;                 // INICIALIZADOR lines beside the background mode
  std::vector<std::string> asked;       // by the transfer, below tarnpro/
  std::vector<std::string> not_asked;   // by the transfer
  std::vector<std::string> staged;      // by the transfer
  std::vector<std::string> log;         // lines the support log holds afterwards
  std::vector<std::string> new_builds;  // installed byte for byte after the next start
  const char* pdv_after;                // TarnPDV's version after the next start
};

// 1.5 MiB of zeros appended: a patch and an archive of a few KiB that make a
// file over a TAMANHOMAXIMO of 1 MiB.
void PadTheNewPdv(BackgroundRun& t) {
  const std::string build = t.builds_ + kPathSeparator + "TarnPDV.exe";
  WriteFile(build, ReadFile(build) + std::string(1536 * 1024, '\0'));
}

// The patch to TarnProSis answered with the half of it (on every try), or
// with one byte changed.
void CutTheSisPatch(BackgroundRun& t) {
  const std::string patch = ReadFile(t.Served(std::string("tarnpro/") + kSisPatch));
  TestHttpResponse cut = TestHttpResponse::Ok(patch);
  cut.cut_after = patch.size() / 2;
  t.server_.Route(std::string("/downloads/tarnpro/") + kSisPatch, cut);
}
void DamageTheSisPatch(BackgroundRun& t) {
  std::string patch = ReadFile(t.Served(std::string("tarnpro/") + kSisPatch));
  patch[patch.size() / 2] ^= 1;
  t.server_.Route(std::string("/downloads/tarnpro/") + kSisPatch, TestHttpResponse::Ok(patch));
}

// The patch to TarnProSis fails as the server answers it: the same run
// stages its archive instead, and the others still as patches.
PendingCase FailedSisPatch(const char* name, BuildChange serve) {
  return {name,
          true,
          nullptr,
          std::move(serve),
          "",
          {kSisPatch, "TarnProSis_1.1.0.61.zip"},
          {},
          {"TarnProSis_1.1.0.61.zip", "TarnPDV_1.1.0.50_1.1.0.58.delta"},
          {std::string("[segundo plano] stage: ") + kSisPatch + " not staged, the archive follows",
           "install TarnProSis: TarnProSis_1.1.0.61.zip taken from the stage, as listed"},
          {"TarnProSis", "TarnPDV", "QuovaBackUp"},
          "1.1.0.58"};
}

const PendingCase kPendingCases[] = {
    {"ArchivesWhereNoPatchIsPublished",
     false,
     nullptr,
     nullptr,
     "",
     {"TarnProSis_1.1.0.61.zip", "TarnPDV_1.1.0.58.zip"},
     {},
     {"TarnProSis_1.1.0.61.zip", "TarnPDV_1.1.0.58.zip"},
     {"[segundo plano] stage: TarnProSis_1.1.0.61.zip fetched, signature and listing verified",
      "install TarnProSis: TarnProSis_1.1.0.61.zip taken from the stage, as listed"},
     {"TarnProSis", "TarnPDV", "QuovaBackUp"},
     "1.1.0.58"},
    {"PatchesWherePublished",
     true,
     nullptr,
     nullptr,
     "",
     {kSisPatch, "TarnPDV_1.1.0.50_1.1.0.58.delta", "QuovaBackUp_1.0.0.10_1.0.0.12.delta2"},
     {"TarnProSis_1.1.0.61.zip", "TarnPDV_1.1.0.58.zip", "QuovaBackUp_1.0.0.12.zip",
      "TarnPro_1.1.0.56.zip"},
     {kSisPatch, "TarnPDV_1.1.0.50_1.1.0.58.delta", "QuovaBackUp_1.0.0.10_1.0.0.12.delta2"},
     {std::string("[segundo plano] stage: ") + kSisPatch + " fetched, listing verified",
      std::string("install TarnProSis: staged patch ") + kSisPatch + " applied into "},
     {"TarnProSis", "TarnPDV", "QuovaBackUp"},
     "1.1.0.58"},
    {"APatchOverTheLimitsBringsTheArchive",
     true,
     PadTheNewPdv,
     nullptr,
     "TAMANHOMAXIMO=1048576\r\n",
     {"TarnPDV_1.1.0.58.zip", kSisPatch},
     {"TarnPDV_1.1.0.50_1.1.0.58.delta", "TarnProSis_1.1.0.61.zip"},
     {"TarnPDV_1.1.0.58.zip", kSisPatch},
     {"[segundo plano] stage: TarnPDV: no patch (the file it makes is over the archive's limits), "
      "the archive follows",
      "[segundo plano] stage: TarnPDV_1.1.0.58.zip fetched, signature and listing verified"},
     // The archive then meets the same limits at the start.
     {"TarnProSis", "QuovaBackUp"},
     "1.1.0.50"},
    FailedSisPatch("APatchCutOffBringsTheArchive", CutTheSisPatch),
    FailedSisPatch("ADamagedPatchBringsTheArchive", DamageTheSisPatch),
};

class PendingUpdate : public BackgroundRun, public ::testing::WithParamInterface<PendingCase> {
 public:
  void PublishUpdates() override {
    if (GetParam().patches) {
      PublishWithPatches(*this, GetParam().change);
    } else {
      PublishAll();
    }
  }
};

TEST_P(PendingUpdate, StartsTheOldProgramAndTheNextStartInstallsTheStage) {
  const PendingCase& c = GetParam();
  WriteSettings(std::string(kBackgroundSettings) + c.settings);
  if (c.serve) c.serve(*this);
  // Nothing staged: not one request before the installed programs start.
  EXPECT_EQ(Asked([&] { RunLauncher({}); }), std::vector<std::string>{});
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_TRUE(Started("TarnProSis.exe"));
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.50");
  EXPECT_EQ(transfers_.requests, 1);

  const std::vector<std::string> fetched = Asked([&] { RunTransfer(); });
  for (const std::string& name : c.asked) {
    EXPECT_TRUE(Contains(fetched, "/downloads/tarnpro/" + name)) << name << " " << SupportLog();
  }
  for (const std::string& name : c.not_asked) {
    EXPECT_FALSE(Contains(fetched, "/downloads/tarnpro/" + name)) << name;
  }
  // Whole and verified, or not at all: no patch of TarnProSis is left over.
  for (const std::string& name : c.staged) EXPECT_TRUE(FileExists(Staged(name))) << name;
  if (!Contains(c.staged, kSisPatch)) {
    EXPECT_FALSE(FileExists(Staged(kSisPatch)));
    EXPECT_FALSE(FileExists(PartialPathOf(Staged(kSisPatch))));
  }
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.50");

  starter_.started.clear();
  const std::vector<std::string> second = Asked([&] { RunLauncher({}); });
  EXPECT_FALSE(AnyArchiveOrPatch(second)) << testing::PrintToString(second);
  for (const std::string& entry : c.new_builds) {
    EXPECT_EQ(ReadFile(base_ + entry + ".exe"), ReadFile(builds_ + kPathSeparator + entry + ".exe"))
        << entry << " " << SupportLog();
  }
  EXPECT_EQ(Installed("TarnPDV"), c.pdv_after);
  EXPECT_TRUE(Started("TarnProSis.exe"));
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, "Atualização disponível\r\nDeseja atualizar ?");
  const std::string log = SupportLog();
  for (const std::string& line : c.log) EXPECT_NE(log.find(line), std::string::npos) << line;
  if (c.pdv_after == std::string("1.1.0.58")) {
    EXPECT_FALSE(StageHoldsUpdates(base_ + "versoes" + kPathSeparator));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingUpdate, ::testing::ValuesIn(kPendingCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A server that never answers: the background run gives up within its budget,
// shows nothing, and its log says no box was shown rather than answered.
TEST_F(BackgroundRun, AServerThatNeverAnswersShowsNoBox) {
  TestHttpResponse stall = TestHttpResponse::Ok("");
  stall.stall_before_head_ms = 6500;
  server_.Route("/downloads/tarnpro/versao.txt", stall);
  RunTransfer();
  const std::string log = SupportLog();
  EXPECT_NE(log.find("box not shown (Erro)"), std::string::npos) << log;
  EXPECT_EQ(log.find("message box"), std::string::npos) << log;
  EXPECT_FALSE(FileExists(Staged("TarnProSis_1.1.0.61.zip")));
}

// A transfer cut half way (the connection closes after half the archive, on
// every try) leaves at most its partial file, which no start installs: the
// next start finds nothing staged and starts the installed programs at once.
TEST_F(BackgroundRun, ATransferCutHalfWayInstallsNothing) {
  const std::string archive = "tarnpro/TarnProSis_1.1.0.61.zip";
  TestHttpResponse cut = TestHttpResponse::Ok(ReadFile(Served(archive)));
  cut.cut_after = cut.body.size() / 2;
  server_.Route("/downloads/" + archive, cut);
  RunLauncher({});
  RunTransfer();
  EXPECT_FALSE(FileExists(Staged("TarnProSis_1.1.0.61.zip")));
  EXPECT_NE(SupportLog().find("stage: TarnProSis_1.1.0.61.zip not staged"), std::string::npos);
  starter_.started.clear();
  const std::vector<std::string> asked = Asked([&] { RunLauncher({}); });
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.50");
  EXPECT_TRUE(Started("TarnProSis.exe"));
  EXPECT_FALSE(AnyArchiveOrPatch(asked)) << testing::PrintToString(asked);
  EXPECT_EQ(transfers_.requests, 2);
}

// A transfer cut half way keeps its part in the stage, and the next
// background run asks for the rest of the same file only (Range and If-Range
// from the bytes held): what the server answers decides whether the part
// goes on, starts again or goes, and the signature and listing of the whole
// file judge what is staged, so that a mix of two files never is.
struct ResumeCase {
  const char* name;
  bool first_is_archive;  // the bytes held are the archive's (else another file's)
  const char* etag;       // the server's ETag at the second run (the first: "v1")
  std::int64_t range_error;
  bool staged;
  bool ranged_answer;  // the second run's answer was a 206
};

const ResumeCase kResumeCases[] = {
    {"TheSameFileGoesOnFromTheBytesHeld", true, "\"v1\"", 0, true, true},
    {"AChangedFileComesWhole", false, "\"v2\"", 0, true, false},
    {"AServerThatKeepsTheETagOfAnotherFileIsCaughtByTheCheck", false, "\"v1\"", 0, false, true},
    {"ARangeThatDoesNotContinueTheFileDeliversNothing", true, "\"v1\"", 1, false, true},
};

class ResumeAcrossRuns : public BackgroundRun, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeAcrossRuns, OnlyTheVerifiedWholeFileIsStaged) {
  const ResumeCase& c = GetParam();
  const std::string path = "/downloads/tarnpro/TarnProSis_1.1.0.61.zip";
  const std::string archive = ReadFile(Served("tarnpro/TarnProSis_1.1.0.61.zip"));
  const std::string part = Staged("TarnProSis_1.1.0.61.zip.part");
  std::string other = archive;
  std::reverse(other.begin(), other.end());

  // The first run is cut at the half on every try, as a kill would leave it.
  TestHttpResponse cut = TestHttpResponse::Ok(c.first_is_archive ? archive : other);
  cut.headers = {{"ETag", "\"v1\""}};
  cut.cut_after = archive.size() / 2;
  server_.Route(path, cut);
  RunLauncher({});
  RunTransfer();
  ASSERT_EQ(FileSizeOf(part), static_cast<std::int64_t>(archive.size() / 2)) << SupportLog();
  ASSERT_TRUE(FileExists(part + ".validators"));
  // A start meanwhile keeps the part of the archive still offered.
  RunLauncher({});
  ASSERT_TRUE(FileExists(part));

  TestHttpResponse whole = TestHttpResponse::Ok(archive);
  whole.headers = {{"ETag", c.etag}};
  whole.ranges = true;
  whole.range_error = c.range_error;
  server_.Route(path, whole);
  const std::size_t before = server_.request_heads().size();
  RunTransfer();
  const std::vector<std::string> heads = server_.request_heads();
  std::vector<std::string> asked;
  for (std::size_t i = before; i < heads.size(); ++i) {
    if (heads[i].starts_with("GET " + path + " ")) asked.push_back(heads[i]);
  }
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked[0].find("Range: bytes=" + std::to_string(archive.size() / 2) + "-\r\n"),
            std::string::npos)
      << asked[0];
  EXPECT_NE(asked[0].find("If-Range: \"v1\"\r\n"), std::string::npos) << asked[0];
  EXPECT_EQ(SupportLog().find("status 206") != std::string::npos, c.ranged_answer) << SupportLog();

  EXPECT_EQ(FileExists(Staged("TarnProSis_1.1.0.61.zip")), c.staged) << SupportLog();
  if (c.staged) {
    EXPECT_EQ(ReadFile(Staged("TarnProSis_1.1.0.61.zip")), archive);
  }
  EXPECT_FALSE(FileExists(part));
  EXPECT_FALSE(FileExists(part + ".validators"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumeAcrossRuns, ::testing::ValuesIn(kResumeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class PatchedBackgroundRun : public BackgroundRun {
 public:
  void PublishUpdates() override { PublishWithPatches(*this, nullptr); }
};

// A patch's transfer killed half way (a patch cut within a run falls back to
// the archive at once; a kill leaves its part and validators as they were)
// goes on from the bytes held at the next background run, and only the whole
// patch as listed is staged.
TEST_F(PatchedBackgroundRun, AKilledPatchTransferGoesOnFromTheBytesHeld) {
  const std::string path = std::string("/downloads/tarnpro/") + kSisPatch;
  const std::string patch = ReadFile(Served(std::string("tarnpro/") + kSisPatch));
  RunLauncher({});
  const std::string part = PartialPathOf(Staged(kSisPatch));
  fs::create_directories(PathFromUtf8(Staged("")));
  WriteFile(part, patch.substr(0, patch.size() / 2));
  HttpResponseHead first;
  first.status = 200;
  first.etag = "\"v1\"";
  first.content_length = static_cast<std::int64_t>(patch.size());
  KeepValidators(part, first);
  // A start meanwhile installs nothing of it and keeps it.
  RunLauncher({});
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.50");
  ASSERT_TRUE(FileExists(part));

  TestHttpResponse whole = TestHttpResponse::Ok(patch);
  whole.headers = {{"ETag", "\"v1\""}};
  whole.ranges = true;
  server_.Route(path, whole);
  const std::size_t before = server_.request_heads().size();
  const std::vector<std::string> asked = Asked([&] { RunTransfer(); });
  const std::vector<std::string> heads = server_.request_heads();
  const auto head =
      std::find_if(heads.begin() + static_cast<std::ptrdiff_t>(before), heads.end(),
                   [&](const std::string& h) { return h.starts_with("GET " + path + " "); });
  ASSERT_NE(head, heads.end()) << SupportLog();
  EXPECT_NE(head->find("Range: bytes=" + std::to_string(patch.size() / 2) + "-\r\n"),
            std::string::npos)
      << *head;
  EXPECT_NE(head->find("If-Range: \"v1\"\r\n"), std::string::npos) << *head;
  EXPECT_EQ(ReadFile(Staged(kSisPatch)), patch) << SupportLog();
  EXPECT_FALSE(FileExists(part));
  EXPECT_FALSE(Contains(asked, "/downloads/tarnpro/TarnProSis_1.1.0.61.zip"));
}

// What the start finds between the transfer and itself decides whether the
// stage is installed: always a start of the installed programs, never a
// download, never a file the release file of this run does not list.
struct BetweenCase {
  const char* name;
  std::function<void(BackgroundRun&)> between;
  const char* sis_after;  // TarnProSis installed after the second start
  bool sis_staged_after;  // what the transfer staged of it still staged
  bool box;               // the question was asked
  bool patches = false;   // published with patches: TarnProSis is staged as kSisPatch
  // Asked for by the background transfer after the second start, below tarnpro/.
  const char* next_fetches = nullptr;
};

const BetweenCase kBetweenCases[] = {
    {"HaltedMeanwhile",
     [](BackgroundRun& t) {
       t.Publish({"halt", "-s", t.root_.file("k.key"), "--server", t.downloads_, "TarnProSis"});
     },
     "1.1.0.50", false, true},
    {"StageTamperedWith",
     [](BackgroundRun& t) { WriteFile(t.Staged("TarnProSis_1.1.0.61.zip"), "PK not the archive"); },
     "1.1.0.50", false, true},
    {"ServerStalls",
     [](BackgroundRun& t) {
       TestHttpResponse stall = TestHttpResponse::Ok("");
       stall.stall_before_head_ms = 6500;
       t.server_.Route("/downloads/tarnpro/versao.txt", stall);
     },
     "1.1.0.50", true, false},
    {"Declined", [](BackgroundRun& t) { t.view_.box_answers.push_back(kButtonNo); }, "1.1.0.50",
     true, true},
    // The build the staged patch starts from is gone: nothing is installed
    // for it, and the next background transfer brings its archive.
    {"PatchSourceChangedMeanwhile",
     [](BackgroundRun& t) {
       const std::string installed = t.base_ + "TarnProSis.exe";
       WriteFile(installed, ReadFile(installed) + "another build");
     },
     "1.1.0.50", false, true, true, "TarnProSis_1.1.0.61.zip"},
    // With the version's archive staged as well, that one is installed.
    {"PatchSourceChangedWithTheArchiveStagedToo",
     [](BackgroundRun& t) {
       const std::string installed = t.base_ + "TarnProSis.exe";
       WriteFile(installed, ReadFile(installed) + "another build");
       WriteFile(t.Staged("TarnProSis_1.1.0.61.zip"),
                 ReadFile(t.Served("tarnpro/TarnProSis_1.1.0.61.zip")));
     },
     "1.1.0.61", false, true, true},
    {"StagedPatchTamperedWith",
     [](BackgroundRun& t) {
       std::string patch = ReadFile(t.Staged(kSisPatch));
       patch[patch.size() / 2] ^= 1;
       WriteFile(t.Staged(kSisPatch), patch);
     },
     "1.1.0.50", false, true, true, "TarnProSis_1.1.0.61.zip"},
    {"PatchHaltedMeanwhile",
     [](BackgroundRun& t) {
       t.Publish({"halt", "-s", t.root_.file("k.key"), "--server", t.downloads_, "TarnProSis"});
     },
     "1.1.0.50", false, true, true},
};

class BetweenStarts : public BackgroundRun, public ::testing::WithParamInterface<BetweenCase> {
 public:
  void PublishUpdates() override {
    if (GetParam().patches) {
      PublishWithPatches(*this, nullptr);
    } else {
      PublishAll();
    }
  }
  std::string SisStaged() const {
    return Staged(GetParam().patches ? kSisPatch : "TarnProSis_1.1.0.61.zip");
  }
};

TEST_P(BetweenStarts, OnlyWhatThisRunStillOffersIsInstalled) {
  RunLauncher({});
  RunTransfer();
  ASSERT_TRUE(FileExists(SisStaged())) << SupportLog();
  GetParam().between(*this);
  const std::string installed_between = ReadFile(base_ + "TarnProSis.exe");
  starter_.started.clear();
  view_.boxes.clear();
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> asked = Asked([&] { RunLauncher({}); });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(AnyArchiveOrPatch(asked)) << testing::PrintToString(asked);
  EXPECT_EQ(Installed("TarnProSis"), GetParam().sis_after);
  EXPECT_EQ(FileExists(SisStaged()), GetParam().sis_staged_after);
  EXPECT_EQ(!view_.boxes.empty(), GetParam().box) << SupportLog();
  EXPECT_FALSE(ShowedCannotCheck());
  EXPECT_TRUE(Started("TarnProSis.exe"));
  // The foreground check of a staged start ends within its 5 s.
  EXPECT_LT(seconds, 12.0);
  // Nothing at all is installed over the file the start found.
  if (GetParam().sis_after != std::string("1.1.0.61")) {
    EXPECT_EQ(ReadFile(base_ + "TarnProSis.exe"), installed_between);
  }
  if (GetParam().next_fetches) {
    const std::vector<std::string> next = Asked([&] { RunTransfer(); });
    EXPECT_TRUE(Contains(next, std::string("/downloads/tarnpro/") + GetParam().next_fetches))
        << testing::PrintToString(next) << SupportLog();
    EXPECT_FALSE(Contains(next, std::string("/downloads/tarnpro/") + kSisPatch));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BetweenStarts, ::testing::ValuesIn(kBetweenCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// SEGUNDOPLANO decides; without it the publisher's default as the last
// verified release file said it; the default mode asks the server first.
TEST_F(BackgroundRun, TheShopsSettingWinsOverThePublishersDefault) {
  struct Case {
    const char* setting;    // INICIALIZADOR line
    const char* published;  // background command, "" for none
    bool background;
  };
  const Case cases[] = {
      {"", "", false},
      {"", "on", true},
      {"SEGUNDOPLANO=N\r\n", "on", false},
      {"SEGUNDOPLANO=s\r\n", "on", false},
      {"SEGUNDOPLANO=S\r\n", "off", true},
      {"", "off", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " / " + c.published);
    if (*c.published) {
      now_ += 10;
      Publish({"background", "-s", root_.file("k.key"), "--server", downloads_, c.published});
    }
    // A run in the default mode reads the release file, and with it the default.
    WriteSettings("SEGUNDOPLANO=N\r\n");
    RunLauncher({});
    WriteSettings(c.setting);
    fs::remove_all(PathFromUtf8(Staged("")));
    const std::vector<std::string> asked = Asked([&] { RunLauncher({}); });
    EXPECT_EQ(asked.empty(), c.background) << SupportLog();
  }
}

}  // namespace
}  // namespace tarnpro
