// The signed release file in whole runs: a server folder made by
// tarnpro-publish, served over real HTTP, tampered with as an attacker on the
// path or on a mirror would, and the launcher's start-up run against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/installation_file.h"
#include "config/release_state.h"
#include "formats/release_file.h"
#include "published_server.h"
#include "signature/crypto.h"

namespace tarnpro {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::WriteFile;

class ReleaseRun : public test_support::PublishedServer {
 public:
  std::string SupportLogPath() const { return base_ + "TarnPro.log"; }
  ReleaseState State() const { return ReadReleaseState(base_); }
  // How often the server was asked for the path since the start.
  std::size_t Requests(const std::string& path) const {
    const auto requests = server_.requests();
    return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), path));
  }
  // The refusal's line of the support log, and that it is the only one.
  void ExpectOneRefusal(const std::string& reason) const {
    const std::string log = SupportLog();
    const auto first = log.find("release: REFUSED, ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("release: REFUSED, ", first + 1), std::string::npos) << log;
    const auto line_end = log.find('\n', first);
    const std::string line = log.substr(first, line_end - first);
    EXPECT_NE(line.find(reason), std::string::npos) << log;
    // It ends with what support does.
    EXPECT_NE(line.find("; support: CHAVEPUBLICA must be the publisher's public key"),
              std::string::npos)
        << line;
  }
  static std::string DigestOf(const std::string& bytes) {
    Blake2b hash(64);
    hash.Update(bytes);
    return HexText(hash.Final());
  }
  ReleaseFile ServedRelease() const {
    return ParseRelease(ReadFile(Served("tarnpro/release.txt")));
  }
  std::string Key(const std::string& name) const {
    return test_support::PublicKeyLine(ReadFile(root_.file(name + ".pub")));
  }
  void MakeKey(const std::string& name) {
    Publish({"keygen", "-W", "-p", root_.file(name + ".pub"), "-s", root_.file(name + ".key")});
  }
  // Rewrites the served release file and signs it with the named key.
  void ForgeRelease(const std::function<void(ReleaseFile&)>& change, const std::string& key) {
    ReleaseFile release = ServedRelease();
    change(release);
    WriteFile(Served("tarnpro/release.txt"), ReleaseText(release));
    Publish({"sign", "-s", root_.file(key + ".key"), Served("tarnpro/release.txt")});
    // Beside it too, where a launcher looks while a release file is replaced.
    WriteFile(Served("tarnpro/release.txt.next.minisig"),
              ReadFile(Served("tarnpro/release.txt.minisig")));
  }
  void RemoveServed(const std::string& relative) { fs::remove(PathFromUtf8(Served(relative))); }
  // A run with the update check on that installs nothing (the rollout is
  // at 0 %), so that the installation stores what the release file taught
  // it; afterwards the settings leave the update to the argument S, which
  // then forces it past any rollout.
  void RunWithoutInstalling() {
    WriteSettings("", "S");
    RunLauncher({});
    ASSERT_EQ(Installed("TarnPDV"), "1.1.0.50");
    starter_.started.clear();
    view_.boxes.clear();
    WriteSettings("", "N");
  }
};

// --- Hostile servers: each a whole run, the update forced ------------------------

struct HostileCase {
  const char* label;
  bool seen_before;  // a run stored a serial before the attack
  std::function<void(ReleaseRun&)> attack;
  const char* logged;  // the reason the log gives
};

class HostileRelease : public ReleaseRun, public ::testing::WithParamInterface<HostileCase> {};

// The manifest arrived; only its release file is refused. Nothing is
// installed, and the shop's installed programs start without a box: the user
// could not act on one.
TEST_P(HostileRelease, InstallsNothingAndStartsTheInstalledPrograms) {
  PublishAll({"--rollout", "0"});
  if (GetParam().seen_before) RunWithoutInstalling();
  WriteSettings("", "N");  // the argument S forces the update past the rollout
  GetParam().attack(*this);
  ASSERT_FALSE(HasFatalFailure());
  fs::remove(PathFromUtf8(SupportLogPath()));
  const std::size_t release_requests = Requests("/downloads/tarnpro/release.txt");
  RunLauncher({"S"});
  EXPECT_TRUE(view_.boxes.empty()) << view_.boxes.front().text;
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.50");
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.50");
  EXPECT_EQ(starter_.started, std::vector<std::string>{base_ + "TarnProSis.exe"});
  ExpectOneRefusal(GetParam().logged);
  // One manifest attempt, one release file.
  EXPECT_LE(Requests("/downloads/tarnpro/release.txt") - release_requests, 1u);
}

const HostileCase kHostileCases[] = {
    {"ReplayedOlderReleaseFile", true,
     [](ReleaseRun& t) {
       const std::string old_text = ReadFile(t.Served("tarnpro/release.txt"));
       const std::string old_signature = ReadFile(t.Served("tarnpro/release.txt.minisig"));
       t.now_ += 60;
       t.Publish(
           {"rollout", "-s", t.root_.file("k.key"), "--server", t.downloads_, "TarnPDV", "0"});
       t.RunWithoutInstalling();
       WriteFile(t.Served("tarnpro/release.txt"), old_text);
       WriteFile(t.Served("tarnpro/release.txt.minisig"), old_signature);
     },
     "is below the stored"},
    {"UnsignedManifestAfterASignedOne", true,
     [](ReleaseRun& t) {
       t.RemoveServed("tarnpro/release.txt");
       t.RemoveServed("tarnpro/release.txt.minisig");
     },
     "this installation has seen one"},
    {"SignatureOfTheReleaseFileWithheld", true,
     [](ReleaseRun& t) { t.RemoveServed("tarnpro/release.txt.minisig"); },
     "signature was not delivered"},
    {"ManifestNotMatchingItsDigest", false,
     [](ReleaseRun& t) {
       WriteFile(t.Served("tarnpro/versao.txt"),
                 "1.1.0.61\r\n1.1.0.58\r\n1.1.0.56\r\n1.0.0.10\r\n");
     },
     "the manifest does not match"},
    {"ReleaseFileSignedByAnotherKey", false,
     [](ReleaseRun& t) {
       t.MakeKey("other");
       t.ForgeRelease([](ReleaseFile&) {}, "other");
     },
     "does not trust (made with key "},
    {"ReleaseFileAlteredAfterSigning", false,
     [](ReleaseRun& t) {
       std::string text = ReadFile(t.Served("tarnpro/release.txt"));
       text.replace(text.find(" 0%"), 3, " 100%");
       WriteFile(t.Served("tarnpro/release.txt"), text);
     },
     "do not match the signature"},
    {"AnnouncementSignedByAnUnknownKey", false,
     [](ReleaseRun& t) {
       t.MakeKey("intruso");
       const std::string intruder = t.Key("intruso");
       t.ForgeRelease(
           [&](ReleaseFile& r) {
             r.keys.push_back(intruder);
             r.next_keys = {intruder};
             r.serial += 1000;
           },
           "intruso");
     },
     "does not trust"},
    {"ReleaseFileNotListingItsSigner", false,
     [](ReleaseRun& t) {
       t.MakeKey("k2");
       const std::string k2 = t.Key("k2");
       t.ForgeRelease([&](ReleaseFile& r) { r.keys = {k2}; }, "k");
     },
     "does not list the key that signed it"},
    {"ReleaseFileOfAnotherChannel", true,
     [](ReleaseRun& t) {
       // A staging folder signed with the production key, newer than all.
       t.ForgeRelease(
           [](ReleaseFile& r) {
             r.channel = "homologacao";
             r.serial += 1000;
           },
           "k");
     },
     "is of the channel \"homologacao\", this installation follows \"producao\""},
    {"SameSerialOtherBytes", true,
     [](ReleaseRun& t) {
       // Another folder published in the same second.
       t.ForgeRelease([](ReleaseFile& r) { r.published += 1; }, "k");
     },
     "is the stored one, but the release file's bytes are not"},
    {"NoReleaseFileWhereTheSettingsRequireOne", false,
     [](ReleaseRun& t) {
       t.WriteSettings("RELEASEASSINADO=S\r\n", "N");
       t.RemoveServed("tarnpro/release.txt");
     },
     "RELEASEASSINADO=S requires one"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileRelease, ::testing::ValuesIn(kHostileCases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

TEST_F(ReleaseRun, AnInstallationTakesTheReleaseFilesOfItsOwnChannel) {
  PublishAll();
  ForgeRelease([](ReleaseFile& r) { r.channel = "homologacao"; }, "k");
  WriteSettings("CANAL=homologacao\r\n", "N");
  RunLauncher({"S"});
  EXPECT_FALSE(ShowedCannotCheck());
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  // The same serial again with the same bytes is taken.
  view_.boxes.clear();
  WriteFile(base_ + "TarnPDV.exe", ReadFile(test_support::FixtureProgram("old/TarnPDV.exe")));
  RunLauncher({"S"});
  EXPECT_FALSE(ShowedCannotCheck());
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  EXPECT_EQ(State().digest, DigestOf(ReadFile(Served("tarnpro/release.txt"))));
}

TEST_F(ReleaseRun, AVerifiedReleaseIsStoredAndItsManifestInstalled) {
  now_ = 1000000000;  // published in 2001: stale, and still used
  PublishAll();
  RunLauncher({"S"});
  EXPECT_FALSE(ShowedCannotCheck());
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  const ReleaseState state = State();
  EXPECT_EQ(state.serial, ServedRelease().serial);
  EXPECT_EQ(state.keys, std::vector<std::string>{Key("k")});
  const std::string log = SupportLog();
  EXPECT_NE(log.find("release: manifest matches its digest"), std::string::npos) << log;
  EXPECT_NE(log.find("release: published 2001-09-09T01:46:40Z, "), std::string::npos) << log;
  EXPECT_NE(log.find("STALE"), std::string::npos) << log;
}

// A publisher replaces the release file and its signature one after the
// other (a signature file holds one signature, as launchers of earlier
// versions read it); between the two, or after a command stopped there, the
// new text's signature waits beside the old one.
TEST_F(ReleaseRun, BetweenTheReleaseFileAndItsSignatureTheOneBesideItHolds) {
  PublishAll({"--rollout", "0"});
  RunWithoutInstalling();
  const std::string old_signature = ReadFile(Served("tarnpro/release.txt.minisig"));
  now_ += 60;
  Publish({"rollout", "-s", root_.file("k.key"), "--server", downloads_, "TarnPDV", "100"});
  WriteFile(Served("tarnpro/release.txt.minisig"), old_signature);
  WriteSettings("", "S");
  RunLauncher({});
  EXPECT_FALSE(ShowedCannotCheck());
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  EXPECT_EQ(State().serial, ServedRelease().serial);
  EXPECT_EQ(SupportLog().find("REFUSED"), std::string::npos) << SupportLog();
}

TEST_F(ReleaseRun, WithoutAReleaseFileANewInstallationUsesTheManifestAsBefore) {
  PublishAll();
  RemoveServed("tarnpro/release.txt");
  RemoveServed("tarnpro/release.txt.minisig");
  RunLauncher({"S"});
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  EXPECT_FALSE(FileExists(base_ + kReleaseStateFileName));
  EXPECT_NE(SupportLog().find("release: none delivered"), std::string::npos);
}

TEST_F(ReleaseRun, ALostStateFileMeansNeverSeenADamagedOneTrustsNoLess) {
  PublishAll({"--rollout", "0"});
  RunWithoutInstalling();
  RemoveServed("tarnpro/release.txt");
  // Damaged as a person or another program may leave it: what it taught is
  // unknown, so the unsigned manifest is refused until support deletes it,
  // and the installed programs start as they are.
  for (const std::string& damage : {std::string("lixo\r\nserial x\r\n"), std::string(),
                                    std::string("TarnPro estado 1\r\nbucket 150\r\n")}) {
    WriteFile(base_ + kReleaseStateFileName, damage);
    starter_.started.clear();
    RunLauncher({"S"});
    EXPECT_FALSE(ShowedCannotCheck());
    EXPECT_EQ(Installed("TarnPDV"), "1.1.0.50");
    EXPECT_EQ(starter_.started, std::vector<std::string>{base_ + "TarnProSis.exe"});
    EXPECT_NE(SupportLog().find("until support deletes it"), std::string::npos);
    EXPECT_EQ(ReadFile(base_ + kReleaseStateFileName), damage);
    view_.boxes.clear();
  }
  fs::remove(PathFromUtf8(base_ + kReleaseStateFileName));
  RunLauncher({"S"});
  EXPECT_FALSE(ShowedCannotCheck());
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
}

// --- Dependency files ---------------------------------------------------------------

struct DependencyCase {
  const char* label;
  const char* file;  // missing in the base folder
  std::function<void(ReleaseRun&)> attack;
  bool fetched;
  const char* pdv_after;  // the update goes on unless the release was refused
};

class DependencyRelease : public ReleaseRun,
                          public ::testing::WithParamInterface<DependencyCase> {};

TEST_P(DependencyRelease, TakesItsNameOnlyAsListed) {
  PublishAll();
  const std::string file = GetParam().file;
  fs::remove(PathFromUtf8(base_ + file));
  GetParam().attack(*this);
  RunLauncher({"S"});
  EXPECT_EQ(FileExists(base_ + file), GetParam().fetched);
  // Checked once, for the dependency file and the manifest alike.
  EXPECT_EQ(Requests("/downloads/tarnpro/release.txt"), 1u);
  if (GetParam().fetched) {
    EXPECT_EQ(ReadFile(base_ + file), ReadFile(deps_ + kPathSeparator + file));
  }
  EXPECT_EQ(Installed("TarnPDV"), GetParam().pdv_after);
}

const DependencyCase kDependencyCases[] = {
    {"AsPublished", "gbak.exe", [](ReleaseRun&) {}, true, "1.1.0.58"},
    {"DataFileAsPublished", "sqlite3.def", [](ReleaseRun&) {}, true, "1.1.0.58"},
    {"SwappedForAnotherGenuinelySignedFile", "gbak.exe",
     [](ReleaseRun& t) {
       // Signed by the vendor's own key under its name, but not the bytes
       // the release lists (an older build, say).
       WriteFile(t.Served("firebird/win64/gbak.exe"),
                 ReadFile(test_support::FixtureProgram("old/TarnPDV.exe")));
       t.Publish({"sign", "-s", t.root_.file("k.key"), t.Served("firebird/win64/gbak.exe")});
     },
     false, "1.1.0.58"},
    {"OlderSignedFileOfTheSameSize", "fbclient.dll",
     [](ReleaseRun& t) {
       std::string bytes = ReadFile(t.Served("firebird/win64/fbclient.dll"));
       bytes[bytes.size() / 2] ^= 1;
       WriteFile(t.Served("firebird/win64/fbclient.dll"), bytes);
       t.Publish({"sign", "-s", t.root_.file("k.key"), t.Served("firebird/win64/fbclient.dll")});
     },
     false, "1.1.0.58"},
    {"UnsignedDataFileSwapped", "sqlite3.def",
     [](ReleaseRun& t) {
       WriteFile(t.Served("sqlite/win64/sqlite3.def"), "EXPORTS\r\nmalicioso\r\n");
     },
     false, "1.1.0.58"},
    {"RefusedReleaseFetchesNothing", "gfix.exe",
     [](ReleaseRun& t) {
       t.MakeKey("other");
       t.ForgeRelease([](ReleaseFile&) {}, "other");
     },
     false, "1.1.0.50"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DependencyRelease, ::testing::ValuesIn(kDependencyCases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

// --- Rollout ----------------------------------------------------------------------

struct RolloutCase {
  const char* label;
  std::vector<std::string> publish;  // after PublishAll at 100 %
  std::optional<int> bucket;         // stored before the run
  bool forced;                       // ATUALIZA=N and the argument S
  bool offered;
};

class RolloutRun : public ReleaseRun, public ::testing::WithParamInterface<RolloutCase> {};

TEST_P(RolloutRun, OffersTheEntryBelowItsPercentage) {
  PublishAll();
  if (!GetParam().publish.empty()) {
    std::vector<std::string> args = GetParam().publish;
    args.insert(args.begin() + 1, {"-s", root_.file("k.key"), "--server", downloads_});
    now_ += 60;
    Publish(args);
  }
  if (GetParam().bucket) {
    WriteReleaseState(base_,
                      ReleaseState{std::nullopt, GetParam().bucket, {}, std::nullopt, false});
  }
  if (GetParam().forced) WriteSettings("", "N");
  RunLauncher(GetParam().forced ? std::vector<std::string>{"S"} : std::vector<std::string>{});
  EXPECT_EQ(Installed("TarnPDV"), GetParam().offered ? "1.1.0.58" : "1.1.0.50");
  // The other entries are at 100 %.
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.61");
  EXPECT_EQ(State().bucket, GetParam().bucket);
}

const RolloutCase kRolloutCases[] = {
    {"ZeroPercentOffersNone", {"rollout", "TarnPDV", "0"}, 0, false, false},
    {"FiftyPercentBelow", {"rollout", "TarnPDV", "50"}, 49, false, true},
    {"FiftyPercentAt", {"rollout", "TarnPDV", "50"}, 50, false, false},
    {"HundredPercentOffersAll", {}, 99, false, true},
    {"ForcedUpdateIgnoresTheRollout", {"rollout", "TarnPDV", "0"}, 0, true, true},
    {"HaltedEvenWhenForced", {"halt", "TarnPDV"}, 0, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RolloutRun, ::testing::ValuesIn(kRolloutCases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

TEST_F(ReleaseRun, TheBucketIsDrawnOnceAndRaisingThePercentageReachesMore) {
  PublishAll({"--rollout", "50"});
  RunLauncher({});
  const std::optional<int> bucket = State().bucket;
  ASSERT_TRUE(bucket.has_value());
  EXPECT_EQ(Installed("TarnPDV"), *bucket < 50 ? "1.1.0.58" : "1.1.0.50");
  for (const char* percent : {"99", "100"}) {
    now_ += 60;
    Publish({"rollout", "-s", root_.file("k.key"), "--server", downloads_, "TarnPDV", percent});
    RunLauncher({});
    EXPECT_EQ(State().bucket, bucket);
  }
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
}

// --- Key rotation -------------------------------------------------------------------

TEST_F(ReleaseRun, RotationAnnouncedThenRetired) {
  PublishAll({"--rollout", "0"});
  RunWithoutInstalling();
  EXPECT_EQ(State().keys, std::vector<std::string>{Key("k")});

  // Announced: signed by the current key, the new one trusted beside it.
  now_ += 60;
  Publish({"rotate", "-s", root_.file("k.key"), "--server", downloads_, "-p", root_.file("k2.pub"),
           "-n", root_.file("k2.key"), "-W"});
  RunWithoutInstalling();
  EXPECT_EQ(State().keys, (std::vector<std::string>{Key("k"), Key("k2")}));
  const std::string announced = ReadFile(Served("tarnpro/release.txt"));

  // Retired: everything signed by the new key, which alone is trusted; the
  // archives verify with it although the settings still name the old key.
  now_ += 60;
  Publish({"retire", "-s", root_.file("k2.key"), "--server", downloads_});
  Publish({"verify", "-p", root_.file("k2.pub"), "--server", downloads_});
  now_ += 60;
  Publish({"rollout", "-s", root_.file("k2.key"), "--server", downloads_, "TarnPDV", "100"});
  RunLauncher({"S"});
  EXPECT_FALSE(ShowedCannotCheck());
  EXPECT_EQ(State().keys, std::vector<std::string>{Key("k2")});
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  EXPECT_NE(announced.find("next-key " + Key("k2")), std::string::npos);

  // The retired key signs nothing any more, not even a newer serial.
  ForgeRelease([](ReleaseFile& r) { r.serial += 1000; }, "k");
  view_.boxes.clear();
  starter_.started.clear();
  fs::remove(PathFromUtf8(SupportLogPath()));
  RunLauncher({"S"});
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_EQ(starter_.started, std::vector<std::string>{base_ + "TarnProSis.exe"});
  ExpectOneRefusal("does not trust");
}

// --- The requests ------------------------------------------------------------------

// The first start: the installed versions and the id drawn; no bucket or
// outcome of an update is known yet. Nothing of the computer, the user or
// the folder.
TEST_F(ReleaseRun, RequestsNameTheLauncherTheSystemAndTheInstallation) {
  PublishAll();
  RunLauncher({"S"});
  const std::string id = ReadInstallationFacts(base_).id;
  ASSERT_EQ(id.size(), 32u);
  const std::string agent = "User-Agent: TarnPro/1.1.0.55 (" + OperatingSystemText() +
                            ") TarnProSis/1.1.0.50 TarnPDV/1.1.0.50 QuovaBackUp/1.0.0.10 id/" + id +
                            "\r\n";
  const auto heads = server_.request_heads();
  ASSERT_FALSE(heads.empty());
  for (const std::string& head : heads) EXPECT_NE(head.find(agent), std::string::npos) << head;
}

}  // namespace
}  // namespace tarnpro
