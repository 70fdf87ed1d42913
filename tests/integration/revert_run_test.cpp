// A release taken back, in whole runs: TarnProSis 1.1.0.55 published, then
// the bad 1.1.0.61, halted and reverted with tarnpro-publish, served over
// real HTTP, and the launcher's start-up run by shops on each version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/release_state.h"
#include "formats/release_file.h"
#include "published_server.h"
#include "ui/message_boxes.h"

namespace tarnpro {
namespace {

namespace fs = std::filesystem;
using test_support::FixtureProgram;
using test_support::ReadFile;
using test_support::WriteFile;

class RevertRun : public test_support::PublishedServer {
 public:
  void SetUp() override {
    PublishedServer::SetUp();
    // Only TarnProSis moves in these stories: the others are installed at
    // the versions published.
    WriteFile(builds_ + kPathSeparator + "TarnProSis.exe",
              ReadFile(FixtureProgram("good/TarnProSis.exe")));
    for (const char* exe : {"TarnPDV.exe", "TarnPro.exe", "QuovaBackUp.exe"}) {
      WriteFile(base_ + exe, ReadFile(FixtureProgram(std::string("new/") + exe)));
    }
  }

  // The TarnProSis build of the fixture set released with options.
  void Release(const std::string& set, const std::vector<std::string>& options = {}) {
    // The folder holds only TarnProSis.exe and stays in place afterwards; the last test releases
    // build-new a second time.
    const std::string folder = root_.file("build-" + set);
    fs::create_directories(PathFromUtf8(folder));
    WriteFile(folder + kPathSeparator + "TarnProSis.exe",
              ReadFile(FixtureProgram(set + "/TarnProSis.exe")));
    std::vector<std::string> args = {"release",  "-s",       root_.file("k.key"),
                                     "--server", downloads_, folder};
    args.insert(args.end(), options.begin(), options.end());
    // Release and Command each move the shared clock on by 60 before publishing, so that no two of
    // their steps carry the same time.
    now_ += 60;
    Publish(args);
  }
  void Command(std::vector<std::string> args) {
    // The common options go in right after the command word: {"halt", "TarnProSis"} becomes halt,
    // -s, the key, --server, the downloads, TarnProSis. The list must therefore hold at least the
    // command word.
    args.insert(args.begin() + 1, {"-s", root_.file("k.key"), "--server", downloads_});
    now_ += 60;
    Publish(args);
  }
  // 1.1.0.55, then 1.1.0.61, halted and taken back to 1.1.0.55.
  void PublishHaltAndRevert() {
    PublishAll();
    Release("new");
    // Halting first is the longer route; a revert on its own halts the newer version as well,
    // which TheCommandHaltsEveryNewerVersionAndNamesTheOldOne checks.
    Command({"halt", "TarnProSis"});
    Command({"revert", "TarnProSis", "1.1.0.55"});
  }
  // The rollout bucket this installation drew.
  void StoreBucket(int bucket) {
    // Only the bucket is set and the other fields keep their defaults, so the tests call this
    // before the first launch, when no state from a run matters yet.
    ReleaseState state;
    state.bucket = bucket;
    WriteReleaseState(base_, state);
  }
  void Install(const std::string& set) {
    // Replaces the program directly, without the launcher, so the stored release state stays as
    // earlier runs left it.
    WriteFile(base_ + "TarnProSis.exe", ReadFile(FixtureProgram(set + "/TarnProSis.exe")));
  }
  std::string SupportLog() const {
    // A missing log reads as empty text, so searches in it find nothing instead of the read
    // failing.
    return FileExists(base_ + "TarnPro.log") ? ReadFile(base_ + "TarnPro.log") : "";
  }
  bool AskedForTarnProSis() const {
    // Looks for an archive request, such as one for TarnProSis_1.1.0.55.zip. ClearRun does not
    // touch the server's record, so in a test with several runs a false answer covers the earlier
    // runs too.
    const auto requests = server_.requests();
    return std::any_of(requests.begin(), requests.end(), [](const std::string& path) {
      return path.find("/TarnProSis_") != std::string::npos;
    });
  }
  // A run that leaves nothing but the launch behind.
  void ExpectUntouched(const std::string& installed) {
    EXPECT_EQ(Installed("TarnProSis"), installed);
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(view_.boxes.empty()) << view_.boxes.front().text;
    EXPECT_FALSE(AskedForTarnProSis());
    // Exactly one start is expected for one run, so a test that launches again must call ClearRun
    // in between.
    EXPECT_EQ(starter_.started.size(), 1u);
  }
  // Runs a command that must fail; returns what it said.
  std::string Refused(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    // The password prompt throws, so a command that asks for one fails at once instead of waiting.
    // The clock answers 60 past now_ without moving it, since a refused command is not a
    // publishing step.
    const publish::Context context{
        out, err, [](const std::string&, bool) -> std::string { throw Error("no password"); },
        [this] { return now_ + 60; }};
    EXPECT_NE(publish::RunPublish(args, context), 0) << args[0] << " succeeded";
    return err.str();
  }
  void ClearRun() {
    // Forgets the boxes, starts and log of the last run so the next is judged alone. The installed
    // program and the stored release state are kept on purpose: later runs depend on them.
    // Removing a log that does not exist is no error.
    view_.boxes.clear();
    starter_.started.clear();
    fs::remove(PathFromUtf8(base_ + "TarnPro.log"));
  }
};

// --- The shops a revert reaches, and those it leaves alone -------------------------

struct ShopCase {
  // Becomes the last part of the test name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* label;
  const char* installed;  // fixture set of the installed TarnProSis
  bool forced;            // ATUALIZA=N and the argument S
  bool consent;           // the answer to the update question
  const char* after;
  bool asked;  // the update question was shown
};

class RevertShop : public RevertRun, public ::testing::WithParamInterface<ShopCase> {};

TEST_P(RevertShop, OnlyAHaltedVersionGoesBack) {
  PublishHaltAndRevert();
  // The files a revert leaves must still pass the publisher's own verify before any shop reads
  // them.
  Publish({"verify", "-p", root_.file("k.pub"), "--server", downloads_});
  Install(GetParam().installed);
  if (GetParam().forced) WriteSettings("", "N");
  // Queues the refusing answer; without it, the run goes on as if the question were accepted.
  if (!GetParam().consent) view_.box_answers = {7};
  RunLauncher(GetParam().forced ? std::vector<std::string>{"S"} : std::vector<std::string>{});

  EXPECT_EQ(Installed("TarnProSis"), GetParam().after);
  EXPECT_EQ(view_.boxes.size(), GetParam().asked ? 1u : 0u);
  if (GetParam().asked) {
    EXPECT_EQ(view_.boxes[0].text, "Atualização disponível\r\nDeseja atualizar ?");
    EXPECT_EQ(view_.boxes[0].caption, msg::kUpdateAvailableCaption);
    EXPECT_EQ(view_.boxes[0].style, kStyleQuestionYesNo);
  }
  // The program is started once in every case, whether the shop went back, refused or was never
  // concerned.
  EXPECT_EQ(starter_.started.size(), 1u);
  const std::string log = SupportLog();
  const bool back =
      std::string(GetParam().after) == "1.1.0.55" && std::string(GetParam().installed) == "new";
  EXPECT_EQ(log.find("revert TarnProSis to 1.1.0.55, installed 1.1.0.61: halted, taken back") !=
                std::string::npos,
            std::string(GetParam().installed) == "new")
      << log;
  EXPECT_EQ(log.find("install TarnProSis: copy to ") != std::string::npos, back) << log;
  EXPECT_EQ(AskedForTarnProSis(), back);
}

const ShopCase kShopCases[] = {
    {"OnTheHaltedVersionGoesBack", "new", false, true, "1.1.0.55", true},
    {"OnTheHaltedVersionForcedBySupport", "new", true, true, "1.1.0.55", false},
    {"OnTheHaltedVersionRefusingStays", "new", false, false, "1.1.0.61", true},
    {"OnTheRevertedVersionUntouched", "good", false, true, "1.1.0.55", false},
    {"OnAnOlderVersionUntouched", "old", false, true, "1.1.0.50", false},
    {"OnAnOlderVersionForcedUntouched", "old", true, true, "1.1.0.50", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RevertShop, ::testing::ValuesIn(kShopCases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

TEST_F(RevertRun, AShopTheStagedReleaseNeverReachedIsUntouched) {
  PublishAll();
  Release("new", {"--rollout", "50"});
  Install("good");
  StoreBucket(90);
  RunLauncher({});
  ExpectUntouched("1.1.0.55");

  Command({"halt", "TarnProSis"});
  Command({"revert", "TarnProSis", "1.1.0.55"});
  // Without this, the start counted in the first run would make the second ExpectUntouched see
  // two.
  ClearRun();
  RunLauncher({});
  ExpectUntouched("1.1.0.55");
  EXPECT_NE(SupportLog().find("installed 1.1.0.55: not on a halted version, not offered"),
            std::string::npos);
}

TEST_F(RevertRun, TheWayBackIsStagedByTheRevertedVersionsRollout) {
  PublishHaltAndRevert();
  Command({"rollout", "TarnProSis", "20"});
  Install("new");
  StoreBucket(50);
  RunLauncher({});
  ExpectUntouched("1.1.0.61");
  Command({"rollout", "TarnProSis", "60"});
  ClearRun();
  RunLauncher({});
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.55");
}

// --- Nothing but a verified, current release file takes a shop back ---------------

struct AttackCase {
  const char* label;
  std::function<void(RevertRun&)> attack;  // on a published revert
  // Text the log must contain. It proves that the shop stayed for the expected reason and not
  // because the run failed somewhere else.
  const char* logged;
};

class RevertAttack : public RevertRun, public ::testing::WithParamInterface<AttackCase> {};

TEST_P(RevertAttack, NeverInstallsTheOlderVersion) {
  PublishHaltAndRevert();
  Install("new");
  GetParam().attack(*this);
  // A fatal failure inside the called function only leaves that function, so the test has to stop
  // here itself.
  ASSERT_FALSE(HasFatalFailure());
  // The argument S is passed so that the refusal is shown to hold even for a run forced by
  // support.
  RunLauncher({"S"});
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.61");
  EXPECT_FALSE(AskedForTarnProSis());
  const std::string log = SupportLog();
  EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
}

// The served release file, changed and signed with the named key.
void Forge(RevertRun& t, const std::function<void(ReleaseFile&)>& change, const std::string& key) {
  // The change is made on the parsed release and written out again, so the result is still well
  // formed. Signing must come after the write because the signature covers the written bytes.
  ReleaseFile release = ParseRelease(ReadFile(t.Served("tarnpro/release.txt")));
  change(release);
  WriteFile(t.Served("tarnpro/release.txt"), ReleaseText(release));
  t.Publish({"sign", "-s", t.root_.file(key + ".key"), t.Served("tarnpro/release.txt")});
  // Beside it too, where a launcher looks while a release file is replaced.
  WriteFile(t.Served("tarnpro/release.txt.next.minisig"),
            ReadFile(t.Served("tarnpro/release.txt.minisig")));
}

const AttackCase kAttackCases[] = {
    {"TheManifestAloneWithoutAReleaseFile",
     [](RevertRun& t) {
       fs::remove(PathFromUtf8(t.Served("tarnpro/release.txt")));
       fs::remove(PathFromUtf8(t.Served("tarnpro/release.txt.minisig")));
     },
     "\"1.1.0.55\": keep"},
    {"AReleaseFileSignedByAnotherKey",
     [](RevertRun& t) {
       t.Publish({"keygen", "-W", "-p", t.root_.file("x.pub"), "-s", t.root_.file("x.key")});
       // The content is left unchanged, so the key is the only thing wrong.
       Forge(
           t, [](ReleaseFile&) {}, "x");
     },
     "does not trust"},
    {"AReleaseFileAlteredAfterSigning",
     [](RevertRun& t) {
       std::string text = ReadFile(t.Served("tarnpro/release.txt"));
       // The old signature is left beside the longer text, so the two no longer match.
       text += "revert TarnPDV 1.1.0.50\r\n";
       WriteFile(t.Served("tarnpro/release.txt"), text);
     },
     "do not match the signature"},
    {"TheInstalledVersionNotHalted",
     [](RevertRun& t) {
       // Signed with the right key, so the signature holds and the refusal must come from the halt
       // itself: a revert moves only shops whose installed version is halted. The entry exists
       // because PublishHaltAndRevert halted it.
       Forge(
           t, [](ReleaseFile& r) { r.Rollout("TarnProSis", "1.1.0.61")->halted = false; }, "k");
     },
     "installed 1.1.0.61: not on a halted version, not offered"},
    {"ARevertNamingAnotherVersionThanTheManifest",
     [](RevertRun& t) {
       Forge(
           t,
           [](ReleaseFile& r) {
             r.reverts = {{"TarnProSis", "1.1.0.50"}};
           },
           "k");
     },
     "the manifest offers \"1.1.0.55\", revert ignored"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RevertAttack, ::testing::ValuesIn(kAttackCases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

TEST_F(RevertRun, AnOlderReleaseFileStillCarryingTheRevertIsRefusedOnceANewerWasSeen) {
  PublishHaltAndRevert();
  // All three files are kept byte for byte, so the later replay is consistent and correctly
  // signed; only its age can give it away.
  const std::string reverted_release = ReadFile(Served("tarnpro/release.txt"));
  const std::string reverted_signature = ReadFile(Served("tarnpro/release.txt.minisig"));
  const std::string reverted_manifest = ReadFile(Served("tarnpro/versao.txt"));
  // The fix, offered to nobody yet: this shop stays on 1.1.0.61 and stores
  // the newer serial.
  Release("fixed", {"--rollout", "0"});
  EXPECT_EQ(ParseRelease(ReadFile(Served("tarnpro/release.txt"))).reverts.size(), 0u);
  Install("new");
  RunLauncher({});
  ExpectUntouched("1.1.0.61");

  WriteFile(Served("tarnpro/release.txt"), reverted_release);
  WriteFile(Served("tarnpro/release.txt.minisig"), reverted_signature);
  WriteFile(Served("tarnpro/versao.txt"), reverted_manifest);
  // The release state survives this, and with it the newer serial that the next run compares
  // against.
  ClearRun();
  RunLauncher({"S"});
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.61");
  EXPECT_FALSE(AskedForTarnProSis());
  EXPECT_NE(SupportLog().find("is below the stored"), std::string::npos) << SupportLog();

  // What the README warns of: a shop that has stored no serial (a first
  // contact, or its state file lost) takes the replayed release file, and
  // its revert takes it back although the fix is out.
  fs::remove(PathFromUtf8(base_ + kReleaseStateFileName));
  ClearRun();
  RunLauncher({});
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.55");
}

TEST_F(RevertRun, ANewerReleaseEndsTheRevertAndInstallsEverywhere) {
  PublishHaltAndRevert();
  Release("fixed");
  const ReleaseFile release = ParseRelease(ReadFile(Served("tarnpro/release.txt")));
  EXPECT_TRUE(release.reverts.empty());
  EXPECT_EQ(release.Rollout("TarnProSis", "1.1.0.61"), nullptr);
  Publish({"verify", "-p", root_.file("k.pub"), "--server", downloads_});
  // All three rounds use one installation: each puts another version in place, while the release
  // state from the round before remains.
  for (const char* installed : {"new", "good", "old"}) {
    Install(installed);
    ClearRun();
    RunLauncher({});
    EXPECT_EQ(Installed("TarnProSis"), "1.1.0.62") << installed;
  }
}

// --- The publisher's side -----------------------------------------------------------

TEST_F(RevertRun, TheCommandHaltsEveryNewerVersionAndNamesTheOldOne) {
  PublishAll();
  Release("new");
  // No halt comes first here, so the halted mark checked below can only come from the revert.
  Command({"revert", "TarnProSis", "1.1.0.55"});
  const ReleaseFile release = ParseRelease(ReadFile(Served("tarnpro/release.txt")));
  // Revert and Rollout give null when there is no entry, so these asserts must come before the
  // results are dereferenced.
  ASSERT_NE(release.Revert("TarnProSis"), nullptr);
  EXPECT_EQ(release.Revert("TarnProSis")->version, "1.1.0.55");
  ASSERT_NE(release.Rollout("TarnProSis", "1.1.0.61"), nullptr);
  EXPECT_TRUE(release.Rollout("TarnProSis", "1.1.0.61")->halted);
  ASSERT_NE(release.Rollout("TarnProSis", "1.1.0.55"), nullptr);
  EXPECT_EQ(release.Rollout("TarnProSis", "1.1.0.55")->percent, 100);
  EXPECT_EQ(ReadFile(Served("tarnpro/versao.txt")).substr(0, 10), "1.1.0.55\r\n");
  // Later commands keep the revert and what it halted.
  Command({"rollout", "TarnPDV", "40"});
  const ReleaseFile later = ParseRelease(ReadFile(Served("tarnpro/release.txt")));
  EXPECT_NE(later.Revert("TarnProSis"), nullptr);
  EXPECT_TRUE(later.Rollout("TarnProSis", "1.1.0.61")->halted);
  Publish({"verify", "-p", root_.file("k.pub"), "--server", downloads_});
}

struct RefusalCase {
  const char* label;
  std::function<void(RevertRun&)> prepare;  // after 1.1.0.55 and 1.1.0.61
  std::vector<std::string> operands;        // of revert
  const char* message;
};

class RevertRefusal : public RevertRun, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RevertRefusal, LeavesTheFolderAsItWas) {
  PublishAll();
  Release("new");
  // Runs before the two files are read, so any change a case makes is already part of the state
  // that must be preserved.
  GetParam().prepare(*this);
  const std::string release = ReadFile(Served("tarnpro/release.txt"));
  const std::string manifest = ReadFile(Served("tarnpro/versao.txt"));
  // Built by hand because the command is expected to fail and goes through Refused, not through
  // Command and Publish.
  std::vector<std::string> args = {"revert", "-s", root_.file("k.key"), "--server", downloads_};
  args.insert(args.end(), GetParam().operands.begin(), GetParam().operands.end());
  const std::string error = Refused(args);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  EXPECT_EQ(ReadFile(Served("tarnpro/release.txt")), release);
  EXPECT_EQ(ReadFile(Served("tarnpro/versao.txt")), manifest);
}

const RefusalCase kRefusalCases[] = {
    {"AVersionNeverPublished", [](RevertRun&) {}, {"TarnProSis", "1.1.0.50"}, "is not published"},
    {"TheVersionPublishedNow",
     [](RevertRun&) {},
     {"TarnProSis", "1.1.0.61"},
     "is not older than the published 1.1.0.61"},
    {"AnArchiveWhoseSignatureDoesNotHold",
     [](RevertRun& t) {
       std::string bytes = ReadFile(t.Served("tarnpro/TarnProSis_1.1.0.55.zip"));
       // Flips one bit in the middle: the archive keeps its name and size, and only checking its
       // signature can show the change.
       bytes[bytes.size() / 2] ^= 1;
       WriteFile(t.Served("tarnpro/TarnProSis_1.1.0.55.zip"), bytes);
     },
     {"TarnProSis", "1.1.0.55"},
     "TarnProSis_1.1.0.55.zip: "},
    {"AnArchiveWithoutItsSignature",
     [](RevertRun& t) {
       fs::remove(PathFromUtf8(t.Served("tarnpro/TarnProSis_1.1.0.55.zip.minisig")));
     },
     {"TarnProSis", "1.1.0.55"},
     "has no signature"},
    {"AnUnknownEntry", [](RevertRun&) {}, {"TarnProSys", "1.1.0.55"}, "Unknown entry"},
    {"AVersionThatCannotNameAnArchive", [](RevertRun&) {}, {"TarnProSis", "../x"}, "cannot name"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RevertRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

TEST_F(RevertRun, TheHaltedBuildCannotBeReleasedAgainWhileTheRevertStands) {
  PublishHaltAndRevert();
  const std::string error = Refused(
      {"release", "-s", root_.file("k.key"), "--server", downloads_, root_.file("build-new")});
  EXPECT_NE(error.find("is not newer than the published 1.1.0.61"), std::string::npos) << error;
  // The refused release must leave the revert standing.
  EXPECT_NE(ParseRelease(ReadFile(Served("tarnpro/release.txt"))).Revert("TarnProSis"), nullptr);
}

}  // namespace
}  // namespace tarnpro
