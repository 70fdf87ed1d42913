// Updates through binary patches in whole runs: a server folder where
// tarnpro-publish released the old builds and then the new ones (so it made
// patches between them), served over real HTTP, damaged as a bad mirror or
// an attacker would, and the launcher's start-up run against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "config/release_state.h"
#include "formats/release_file.h"
#include "net/transfer_policy.h"
#include "published_server.h"
#include "signature/crypto.h"
#include "signing.h"
#include "support/small_disk.h"

namespace tarnpro {
namespace {

namespace fs = std::filesystem;
using test_support::FixtureProgram;
using test_support::ReadFile;
using test_support::TestHttpResponse;
using test_support::WriteFile;

constexpr const char* kPdvPatch = "tarnpro/TarnPDV_1.1.0.50_1.1.0.58.delta";

class DeltaRun : public test_support::PublishedServer {
 public:
  std::string Versions() const { return base_ + "versoes" + kPathSeparator; }
  std::string SupportLog() const {
    return FileExists(base_ + "TarnPro.log") ? ReadFile(base_ + "TarnPro.log") : "";
  }
  // Asked for since the first_request_-th request.
  bool Requested(const std::string& relative) const {
    const std::vector<std::string> requests = server_.requests();
    return std::find(requests.begin() + static_cast<std::ptrdiff_t>(first_request_), requests.end(),
                     "/downloads/" + relative) != requests.end();
  }
  std::size_t first_request_ = 0;
  // The digest of the installed file is the one the signed release file lists.
  std::string ListedTargetHex(const std::string& entry, const std::string& to) const {
    const ReleaseFile release = ParseRelease(ReadFile(Served("tarnpro/release.txt")));
    for (const ReleaseDelta& delta : release.deltas) {
      if (delta.entry == entry && delta.to == to) return delta.target_hex;
    }
    return "not listed";
  }
  std::string HexOf(const std::string& path) const { return HexText(Blake2b512OfFile(path)); }
  // Nothing of a patch stays in the versions folder.
  void ExpectNoPatchLeft() const {
    for (const auto& item : fs::directory_iterator(PathFromUtf8(Versions()))) {
      const std::string name = Utf8FromPath(item.path().filename());
      EXPECT_EQ(name.find(".delta"), std::string::npos) << name;
      EXPECT_FALSE(name.ends_with(".exe.part")) << name;
    }
  }
};

TEST_F(DeltaRun, APointReleaseArrivesAsPatchesOnlyTheLaunchersOwnEntryToo) {
  PublishOldThenNew();
  ASSERT_TRUE(FileExists(Served(kPdvPatch)));
  // What a run cut short left: swept.
  fs::create_directories(PathFromUtf8(Versions()));
  WriteFile(Versions() + "TarnPDV_1.1.0.40_1.1.0.50.delta", "old patch");
  WriteFile(Versions() + "TarnPDV_1.1.0.50_1.1.0.57.delta.part", "cut");
  WriteFile(Versions() + "QuovaBackUp_1.0.0.9_1.0.0.12.delta2.part", "cut");
  WriteFile(Versions() + "TarnPDV.exe.part", "cut");
  RunLauncher({"S"});
  for (const auto& [entry, version] : std::vector<std::pair<std::string, std::string>>{
           {"TarnProSis", "1.1.0.61"}, {"TarnPDV", "1.1.0.58"}, {"QuovaBackUp", "1.0.0.12"}}) {
    EXPECT_EQ(Installed(entry), version);
    EXPECT_EQ(HexOf(base_ + entry + ".exe"), ListedTargetHex(entry, version)) << entry;
    // The build whose code moved comes through the patch that knows
    // executables, the others through the plain one (smaller for them).
    const std::string patch = "tarnpro/" + entry + "_" +
                              (entry == "QuovaBackUp" ? "1.0.0.10" : "1.1.0.50") + "_" + version;
    const bool moved = entry == "QuovaBackUp";
    EXPECT_TRUE(Requested(patch + (moved ? ".delta2" : ".delta"))) << entry;
    EXPECT_FALSE(Requested(patch + (moved ? ".delta" : ".delta2"))) << entry;
    EXPECT_FALSE(Requested("tarnpro/" + entry + "_" + version + ".zip")) << entry;
  }
  // The launcher's own new build waits in the versions folder, marked.
  EXPECT_EQ(Installed("TarnPro"), "1.1.0.55");
  EXPECT_EQ(HexOf(Versions() + "TarnPro.exe"), ListedTargetHex("TarnPro", "1.1.0.56"));
  EXPECT_FALSE(Requested("tarnpro/TarnPro_1.1.0.56.zip"));
  EXPECT_EQ(IniFile(base_ + "ConfLocais.ini").Read("BASEDADOS", "ATUALIZAINICIALIZADOR"), "S");
  EXPECT_EQ(starter_.started.size(), 1u);
  ExpectNoPatchLeft();
  const std::string log = SupportLog();
  EXPECT_NE(log.find("delta: TarnPDV 1.1.0.50 -> 1.1.0.58: "), std::string::npos) << log;
}

constexpr const char* kQuovaExePatch = "tarnpro/QuovaBackUp_1.0.0.10_1.0.0.12.delta2";

TEST_F(DeltaRun, BothFormatsArePublishedForTheBuildWhoseCodeMoved) {
  PublishOldThenNew();
  const ReleaseFile release = ParseRelease(ReadFile(Served("tarnpro/release.txt")));
  const ReleaseDelta* plain = release.Delta("QuovaBackUp", "1.0.0.10", "1.0.0.12", 1);
  const ReleaseDelta* exe = release.Delta("QuovaBackUp", "1.0.0.10", "1.0.0.12", 2);
  ASSERT_TRUE(plain && exe);
  EXPECT_LT(exe->patch_size, plain->patch_size);
  EXPECT_TRUE(FileExists(Served(kQuovaExePatch)));
  // Where it would not be smaller, only the plain patch is published.
  EXPECT_TRUE(release.Delta("TarnPDV", "1.1.0.50", "1.1.0.58", 1));
  EXPECT_FALSE(release.Delta("TarnPDV", "1.1.0.50", "1.1.0.58", 2));
}

// A launcher that knows only the plain format takes the "delta2" lines for
// lines of a kind it does not know and skips them, as every launcher skips
// such lines. Shown here with the lines renamed to a kind no launcher knows
// and the release file signed again: the same folder brings the plain
// patches, and no archive.
TEST_F(DeltaRun, ALauncherThatKnowsOnlyThePlainFormatTakesThePlainPatches) {
  PublishOldThenNew();
  std::string text = ReadFile(Served("tarnpro/release.txt"));
  ASSERT_NE(text.find("\ndelta2 QuovaBackUp "), std::string::npos);
  for (std::size_t at = 0; (at = text.find("\ndelta2 ", at)) != std::string::npos;) {
    text.replace(at, 8, "\nlater-kind ");
  }
  WriteFile(Served("tarnpro/release.txt"), text);
  const publish::SecretKey key = publish::ParseSecretKey(ReadFile(root_.file("k.key")), "");
  WriteFile(Served("tarnpro/release.txt.minisig"),
            publish::SignBytes(key, text, "release.txt", now_));
  RunLauncher({"S"});
  EXPECT_EQ(ReadFile(base_ + "QuovaBackUp.exe"), ReadFile(FixtureProgram("new/QuovaBackUp.exe")));
  EXPECT_TRUE(Requested("tarnpro/QuovaBackUp_1.0.0.10_1.0.0.12.delta"));
  EXPECT_FALSE(Requested(kQuovaExePatch));
  EXPECT_FALSE(Requested("tarnpro/QuovaBackUp_1.0.0.12.zip"));
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  ExpectNoPatchLeft();
}

// A damaged executable-aware patch brings the whole archive, not the plain
// patch: whatever is wrong on the server, the archive is the way that holds.
TEST_F(DeltaRun, ADamagedExecutableAwarePatchBringsTheWholeArchive) {
  PublishOldThenNew();
  std::string bytes = ReadFile(Served(kQuovaExePatch));
  bytes[bytes.size() / 2] ^= 0x01;
  WriteFile(Served(kQuovaExePatch), bytes);
  RunLauncher({"S"});
  EXPECT_EQ(ReadFile(base_ + "QuovaBackUp.exe"), ReadFile(FixtureProgram("new/QuovaBackUp.exe")));
  EXPECT_TRUE(Requested(kQuovaExePatch));
  EXPECT_TRUE(Requested("tarnpro/QuovaBackUp_1.0.0.12.zip"));
  EXPECT_FALSE(Requested("tarnpro/QuovaBackUp_1.0.0.10_1.0.0.12.delta"));
  EXPECT_FALSE(Requested("tarnpro/TarnPDV_1.1.0.58.zip"));
  ExpectNoPatchLeft();
  const std::string log = SupportLog();
  EXPECT_NE(log.find("delta: QuovaBackUp 1.0.0.10 -> 1.0.0.12: the patch is not the listed one"),
            std::string::npos)
      << log;
}

// A patch that keeps breaking off spends the entry's resumes: the archive
// after it gets its first request, not a budget of its own.
TEST_F(DeltaRun, APatchAndItsArchiveShareOneBudget) {
  PublishOldThenNew();
  const std::string archive = "tarnpro/TarnPDV_1.1.0.58.zip";
  TestHttpResponse patch = TestHttpResponse::Ok(ReadFile(Served(kPdvPatch)));
  patch.cut_sequence = std::vector<std::size_t>(kResumeTries + 1, 10);
  patch.ranges = true;
  server_.Route("/downloads/" + std::string(kPdvPatch), patch);
  TestHttpResponse cut_once = TestHttpResponse::Ok(ReadFile(Served(archive)));
  cut_once.cut_sequence = {1000};
  cut_once.ranges = true;
  server_.Route("/downloads/" + archive, cut_once);
  RunLauncher({"S"});
  const std::vector<std::string> requests = server_.requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/downloads/" + std::string(kPdvPatch)),
            kResumeTries + 1);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/downloads/" + archive), 1);
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.50");
  // The other entries have budgets of their own.
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.61");
  EXPECT_EQ(starter_.started.size(), 1u);
}

// What a killed apply left of an entry's new executable goes at the next
// start, also when that entry is never installed again.
TEST_F(DeltaRun, AKilledApplysPartIsRemovedByTheNextStart) {
  PublishOldThenNew();
  Publish({"halt", "-s", root_.file("k.key"), "--server", downloads_, "TarnPDV"});
  const struct {
    const char* label;
    const char* atualiza;
  } cases[] = {{"the version halted since", "S"}, {"updates off since", "N"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteSettings("", c.atualiza);
    fs::create_directories(PathFromUtf8(Versions()));
    WriteFile(Versions() + "TarnPDV.exe.part", "killed half-way");
    RunLauncher({});
    EXPECT_EQ(Installed("TarnPDV"), "1.1.0.50");
    EXPECT_FALSE(FileExists(Versions() + "TarnPDV.exe.part"));
  }
}

// A patch is held to the archive's limits before a byte of it is fetched:
// a few hundred bytes may make a file of any size.
TEST_F(DeltaRun, APatchObeysTheArchivesLimits) {
  test_support::SmallDiskDir disk;
  const struct {
    const char* label;
    std::function<void(DeltaRun&)> prepare;  // before publishing
    std::string settings;                    // INICIALIZADOR lines
    bool small_versions_drive;
  } cases[] = {
      {"target over TAMANHOMAXIMO",
       [](DeltaRun& t) {
         // 1.5 MiB of appended zeros: a patch and an archive of a few KiB.
         const std::string build = t.builds_ + kPathSeparator + "TarnPDV.exe";
         WriteFile(build, ReadFile(build) + std::string(1536 * 1024, '\0'));
       },
       "TAMANHOMAXIMO=1048576\r\n", false},
      {"no room on the versions drive",
       [](DeltaRun& t) {
         // The launcher's own new build would take the room the others need.
         WriteFile(t.base_ + "TarnPro.exe", ReadFile(FixtureProgram("new/TarnPro.exe")));
       },
       "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.small_versions_drive && disk.path().empty()) continue;  // said below
    fs::remove_all(PathFromUtf8(downloads_));
    fs::create_directories(PathFromUtf8(downloads_));
    fs::remove(PathFromUtf8(base_ + kReleaseStateFileName));
    fs::remove_all(PathFromUtf8(Versions()));
    CopySuite("new", builds_ + kPathSeparator);
    InstallOldSuite();
    c.prepare(*this);
    PublishOldThenNew();
    ASSERT_TRUE(FileExists(Served(kPdvPatch)));
    WriteSettings(c.settings);
    std::string filler;
    if (c.small_versions_drive) {
      // Room for a patched file of 122 KB, not for it and its copy.
      filler = disk.file("filler.bin");
      WriteFile(filler, std::string(test_support::SmallDiskDir::size() - 150 * 1024, 'f'));
      IniFile settings(base_ + "ConfLocais.ini");
      settings.Write("BASEDADOS", "VERSOES", disk.path() + kPathSeparator);
      settings.Save();
    }
    first_request_ = server_.requests().size();
    starter_.started.clear();
    fs::remove(PathFromUtf8(base_ + "TarnPro.log"));
    RunLauncher({"S"});
    EXPECT_FALSE(Requested(kPdvPatch));
    EXPECT_EQ(Installed("TarnPDV"), "1.1.0.50");
    const std::string log = SupportLog();
    EXPECT_EQ(starter_.started.size(), 1u) << log;
    EXPECT_NE(log.find("delta: TarnPDV: the file it makes is over the archive's limits"),
              std::string::npos)
        << log;
    if (!filler.empty()) fs::remove(PathFromUtf8(filler));
  }
  if (disk.path().empty())
    GTEST_SKIP() << "the small drive's case did not run: " << disk.why_missing();
}

// Whatever goes wrong with the patch, the whole archive follows and the
// right file is installed; the reason is logged once.
struct FallbackCase {
  const char* label;
  std::function<void(DeltaRun&)> damage;
  const char* logged;
};

class DeltaFallback : public DeltaRun, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(DeltaFallback, FetchesTheWholeArchiveAndInstallsTheRightFile) {
  PublishOldThenNew();
  GetParam().damage(*this);
  RunLauncher({"S"});
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  EXPECT_EQ(ReadFile(base_ + "TarnPDV.exe"), ReadFile(FixtureProgram("new/TarnPDV.exe")));
  EXPECT_TRUE(Requested("tarnpro/TarnPDV_1.1.0.58.zip"));
  // The other entries still come through their patches.
  EXPECT_FALSE(Requested("tarnpro/TarnProSis_1.1.0.61.zip"));
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.61");
  ExpectNoPatchLeft();
  const std::string log = SupportLog();
  const std::string line = "delta: TarnPDV";
  const std::size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;  // one line
  EXPECT_NE(log.find(GetParam().logged, at), std::string::npos) << log;
  EXPECT_NE(log.find("the whole archive follows", at), std::string::npos) << log;
}

const FallbackCase kFallbackCases[] = {
    {"InstalledFileIsAnotherBuild",
     [](DeltaRun& t) {
       WriteFile(t.base_ + "TarnPDV.exe", ReadFile(FixtureProgram("older/TarnPDV.exe")));
     },
     "none from the installed TarnPDV.exe"},
    {"PatchTamperedOnTheServer",
     [](DeltaRun& t) {
       std::string bytes = ReadFile(t.Served(kPdvPatch));
       bytes[bytes.size() - 3] ^= 0x20;
       WriteFile(t.Served(kPdvPatch), bytes);
     },
     "not the listed one"},
    {"PatchTruncatedOnTheServer",
     [](DeltaRun& t) {
       const std::string bytes = ReadFile(t.Served(kPdvPatch));
       WriteFile(t.Served(kPdvPatch), bytes.substr(0, bytes.size() / 2));
     },
     "not the listed one"},
    {"PatchMissingOnTheServer", [](DeltaRun& t) { fs::remove(PathFromUtf8(t.Served(kPdvPatch))); },
     "did not arrive"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeltaFallback, ::testing::ValuesIn(kFallbackCases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

}  // namespace
}  // namespace tarnpro
