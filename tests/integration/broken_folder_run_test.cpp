// Broken update folders, each judged three times: by `verify`, by the
// publishing tool's own check before it builds on the folder, and by the
// launcher's whole start-up against the folder served over HTTP. The three
// share one rulebook (release/), so they must refuse the same thing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/release_file.h"
#include "published_server.h"
#include "release/update_layout.h"
#include "support/test_paths.h"

namespace tarnpro {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::WriteFile;

class BrokenFolderRun : public test_support::PublishedServer {
 public:
  void MakeKey(const std::string& name) {
    Publish({"keygen", "-W", "-p", root_.file(name + ".pub"), "-s", root_.file(name + ".key")});
  }
  void Sign(const std::string& key, const std::string& relative) {
    Publish({"sign", "-s", root_.file(key + ".key"), Served(relative)});
  }
  // Rewrites the served release file and signs it with the publisher's key.
  void ForgeRelease(const std::function<void(ReleaseFile&)>& change) {
    ReleaseFile release = ParseRelease(ReadFile(Served("tarnpro/release.txt")));
    change(release);
    WriteFile(Served("tarnpro/release.txt"), ReleaseText(release));
    Sign(key_, "tarnpro/release.txt");
  }
  // The shop trusts the named key in place of k.
  void TrustOnly(const std::string& key) {
    std::string settings = ReadFile(base_ + "ConfLocais.ini");
    const std::string from = test_support::PublicKeyLine(ReadFile(root_.file("k.pub")));
    settings.replace(settings.find(from), from.size(),
                     test_support::PublicKeyLine(ReadFile(root_.file(key + ".pub"))));
    WriteFile(base_ + "ConfLocais.ini", settings);
  }
  std::string SupportLog() const {
    return FileExists(base_ + "TarnPro.log") ? ReadFile(base_ + "TarnPro.log") : "";
  }

  std::string key_ = "k";  // the key the publisher signs with
};

struct BrokenFolder {
  const char* label;
  bool with_patches;
  std::function<void(BrokenFolderRun&)> break_it;
  // What verify and the tool's refusal say; "" for a folder all three take.
  std::string problem;
  std::string launcher_logs;
  std::vector<std::pair<std::string, std::string>> installed;  // after the start-up
  std::string lacking = "";  // a dependency file the shop lacks, and still lacks after
};

class BrokenFolders : public BrokenFolderRun, public ::testing::WithParamInterface<BrokenFolder> {};

TEST_P(BrokenFolders, VerifyTheToolAndTheLauncherJudgeAlike) {
  const BrokenFolder& row = GetParam();
  if (row.with_patches) {
    PublishOldThenNew();
  } else {
    PublishAll();
  }
  row.break_it(*this);
  ASSERT_FALSE(HasFatalFailure());
  const std::string pub = root_.file(key_ + ".pub");
  const std::string key = root_.file(key_ + ".key");

  // The launcher.
  if (!row.lacking.empty()) fs::remove(PathFromUtf8(base_ + row.lacking));
  RunLauncher({"S"});
  const std::string log = SupportLog();
  EXPECT_NE(log.find(row.launcher_logs), std::string::npos) << log;
  for (const auto& [entry, version] : row.installed) EXPECT_EQ(Installed(entry), version) << entry;
  if (!row.lacking.empty()) {
    EXPECT_FALSE(FileExists(base_ + row.lacking));
  }

  // verify.
  const Published verified = PublishOutcome({"verify", "-p", pub, "--server", downloads_});
  EXPECT_EQ(verified.code, row.problem.empty() ? 0 : 1) << verified.err;
  EXPECT_NE(verified.err.find(row.problem), std::string::npos) << verified.err;

  // The tool's own check, before a command builds on the folder.
  const std::string release_before = ReadFile(Served("tarnpro/release.txt"));
  const Published built_on =
      PublishOutcome({"rollout", "-s", key, "--server", downloads_, "TarnProSis", "100"});
  if (row.problem.empty()) {
    EXPECT_EQ(built_on.code, 0) << built_on.err;
    return;
  }
  EXPECT_EQ(built_on.code, 1) << built_on.err;
  EXPECT_NE(built_on.err.find(row.problem), std::string::npos) << built_on.err;
  EXPECT_EQ(ReadFile(Served("tarnpro/release.txt")), release_before);

  // The way out both name: repair, after which every judge takes the folder.
  EXPECT_NE(verified.err.find("run tarnpro-publish repair"), std::string::npos) << verified.err;
  EXPECT_NE(built_on.err.find("run tarnpro-publish repair"), std::string::npos) << built_on.err;
  const Published repaired = PublishOutcome({"repair", "-s", key, "--server", downloads_});
  ASSERT_EQ(repaired.code, 0) << repaired.err;
  const Published verified_again = PublishOutcome({"verify", "-p", pub, "--server", downloads_});
  EXPECT_EQ(verified_again.code, 0) << verified_again.err;
}

const BrokenFolder kBrokenFolders[] = {
    {"Intact",
     true,
     [](BrokenFolderRun&) {},
     "",
     "delta: TarnPDV 1.1.0.50 -> 1.1.0.58",
     {{"TarnProSis", "1.1.0.61"}, {"TarnPDV", "1.1.0.58"}}},
    {"ManifestTheReleaseFileDoesNotPin",
     false,
     [](BrokenFolderRun& t) {
       t.ForgeRelease([](ReleaseFile& r) {
         std::erase_if(r.files, [](const ReleaseFileEntry& f) { return f.path == kManifestPath; });
       });
     },
     "tarnpro/release.txt: does not list tarnpro/versao.txt",
     "release: REFUSED, it does not list tarnpro/versao.txt",
     {{"TarnProSis", "1.1.0.50"}, {"TarnPDV", "1.1.0.50"}}},
    {"UnlistedDependencyFile",
     false,
     [](BrokenFolderRun& t) {
       t.ForgeRelease([](ReleaseFile& r) {
         std::erase_if(r.files, [](const ReleaseFileEntry& f) {
           return f.path == "firebird/win64/gbak.exe";
         });
       });
     },
     "tarnpro/release.txt: does not list firebird/win64/gbak.exe",
     "dependency firebird/win64/gbak.exe: not fetched, the release file does not list it",
     {{"TarnProSis", "1.1.0.61"}},
     "gbak.exe"},
    {"RevertNamingAnotherLine",
     false,
     [](BrokenFolderRun& t) {
       t.ForgeRelease([](ReleaseFile& r) {
         r.rollouts.push_back({"TarnPDV", "1.1.0.50", 100, false});
         r.reverts.push_back({"TarnPDV", "1.1.0.50"});
       });
     },
     "revert TarnPDV 1.1.0.50 does not name the manifest's line",
     "revert TarnPDV to 1.1.0.50, installed 1.1.0.50: the manifest offers \"1.1.0.58\", revert "
     "ignored",
     {{"TarnPDV", "1.1.0.58"}}},
    {"ArchiveSignedByARetiredKey",
     false,
     [](BrokenFolderRun& t) {
       t.MakeKey("k2");
       t.Publish({"rotate", "-s", t.root_.file("k.key"), "--server", t.downloads_, "-p",
                  t.root_.file("k2.pub"), "-n", t.root_.file("k2.key"), "-W", "-f"});
       t.Publish({"retire", "-s", t.root_.file("k2.key"), "--server", t.downloads_});
       t.key_ = "k2";
       t.TrustOnly("k2");
       t.Sign("k", "tarnpro/TarnPDV_1.1.0.58.zip");
     },
     "tarnpro/TarnPDV_1.1.0.58.zip: signed by another key",
     "signature of TarnPDV_1.1.0.58.zip: INVALID, signed by another key",
     {{"TarnProSis", "1.1.0.61"}, {"TarnPDV", "1.1.0.50"}}},
    {"PatchListedWithAnotherSource",
     true,
     [](BrokenFolderRun& t) {
       t.ForgeRelease([](ReleaseFile& r) {
         for (ReleaseDelta& delta : r.deltas) {
           if (delta.entry != "TarnPDV") continue;
           delta.source_size += 1;
           delta.source_hex = std::string(128, 'a');
         }
       });
     },
     "the patch TarnPDV_1.1.0.50_1.1.0.58.delta starts from a file of",
     "delta: TarnPDV: none from the installed TarnPDV.exe (another build), the whole archive "
     "follows",
     {{"TarnPDV", "1.1.0.58"}}},
    {"JunkAfterTheReleaseSignature",
     false,
     [](BrokenFolderRun& t) {
       const std::string signature = ReadFile(t.Served("tarnpro/release.txt.minisig"));
       WriteFile(t.Served("tarnpro/release.txt.minisig"), signature + "copied by hand\r\n");
     },
     "tarnpro/release.txt.minisig: the release file's signature cannot be read",
     "release: REFUSED, the release file's signature cannot be read",
     {{"TarnProSis", "1.1.0.50"}, {"TarnPDV", "1.1.0.50"}}},
    // Launchers of earlier versions read one signature per file: what an
    // earlier version of the tool left when stopped part way.
    {"ReleaseSignatureAboveAnOlderOne",
     false,
     [](BrokenFolderRun& t) {
       const std::string signature = ReadFile(t.Served("tarnpro/release.txt.minisig"));
       WriteFile(t.Served("tarnpro/release.txt.minisig"), signature + signature);
     },
     "tarnpro/release.txt.minisig holds 2 signatures, which launchers of earlier versions refuse",
     ", signature valid",
     {{"TarnProSis", "1.1.0.61"}}},
    {"ArchiveSignatureAboveAnOlderOne",
     false,
     [](BrokenFolderRun& t) {
       const std::string path = "tarnpro/TarnPDV_1.1.0.58.zip.minisig";
       const std::string signature = ReadFile(t.Served(path));
       WriteFile(t.Served(path), signature + signature);
     },
     "TarnPDV_1.1.0.58.zip.minisig holds 2 signatures",
     "signature of TarnPDV_1.1.0.58.zip: valid",
     {{"TarnPDV", "1.1.0.58"}}},
    // The text's new signature beside the one in place, as while a
    // publication is placed, but left so with no publication being placed.
    {"ReleaseSignedOnlyBesideAtRest",
     false,
     [](BrokenFolderRun& t) {
       const std::string in_place = ReadFile(t.Served("tarnpro/release.txt.minisig"));
       t.ForgeRelease([](ReleaseFile& r) { r.published += 60; });
       WriteFile(t.Served("tarnpro/release.txt.next.minisig"),
                 ReadFile(t.Served("tarnpro/release.txt.minisig")));
       WriteFile(t.Served("tarnpro/release.txt.minisig"), in_place);
     },
     "only the one beside it, tarnpro/release.txt.next.minisig, verifies it",
     "the one beside it (release.txt.next.minisig) does: a publication is being placed",
     {{"TarnProSis", "1.1.0.61"}, {"TarnPDV", "1.1.0.58"}}},
    // The manifest served is the one the release file lists as the previous
    // bytes, as a command stopped while it replaces the manifest leaves it.
    {"ManifestAsListedPreviously",
     false,
     [](BrokenFolderRun& t) {
       t.ForgeRelease([](ReleaseFile& r) {
         for (ReleaseFileEntry& listed : r.files) {
           if (listed.path != kManifestPath) continue;
           r.previous_files.push_back(listed);
           listed.size += 1;
           listed.blake2b_hex = std::string(128, 'b');
         }
       });
     },
     "",
     "release: manifest matches its digest",
     {{"TarnProSis", "1.1.0.61"}, {"TarnPDV", "1.1.0.58"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BrokenFolders, ::testing::ValuesIn(kBrokenFolders),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

}  // namespace
}  // namespace tarnpro
