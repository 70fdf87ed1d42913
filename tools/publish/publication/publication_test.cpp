// The publication as a whole, with the real program: stopped at every step
// of every command, run again, run twice at once.
#include "publication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/fs_utf8.h"
#include "base/platform.h"
#include "formats/release_file.h"
#include "formats/zip_reader.h"
#include "publication_check.h"
#include "publish_test_support.h"
#include "release/trusted_keys.h"
#include "server_layout.h"
#include "signature/crypto.h"
#include "signature/signature.h"
#include "support/small_disk.h"

#if TARNPRO_POSIX

namespace tarnpro::publish {
namespace {

constexpr int kStoppedExitCode = 99;

// What a launcher takes from a folder: the manifest, each entry version's
// rollout, the patches it may fetch, the keys it trusts afterwards and the
// channel. Serials and dates differ from run to run and are left out.
struct Taken {
  std::string manifest;
  std::vector<std::string> rollouts;
  std::vector<std::string> patches;  // listed and served as listed
  std::vector<std::string> keys;
  std::string channel;
  bool operator==(const Taken&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Taken& taken) {
  out << "manifest \"" << taken.manifest << "\" rollouts";
  for (const std::string& r : taken.rollouts) out << " [" << r << "]";
  out << " patches";
  for (const std::string& p : taken.patches) out << " [" << p << "]";
  return out << " " << taken.keys.size() << " key(s), channel " << taken.channel;
}

class PublicationRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(PathFromUtf8(server_));
    for (const char* folder : {"deps1", "deps2", "builds-old", "builds-new"}) {
      fs::create_directories(PathFromUtf8(dir_.file(folder)));
    }
    for (const char* name :
         {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"}) {
      WriteFile(ServerFile(dir_.file("deps1"), name), std::string("first ") + name);
      WriteFile(ServerFile(dir_.file("deps2"), name), std::string("second build of ") + name);
    }
    for (const char* name : {"TarnPDV.exe", "TarnProSis.exe"}) {
      WriteFile(ServerFile(dir_.file("builds-old"), name),
                ReadFile(test_support::FixtureProgram(std::string("old/") + name)));
      WriteFile(ServerFile(dir_.file("builds-new"), name),
                ReadFile(test_support::FixtureProgram(std::string("new/") + name)));
    }
    ASSERT_EQ(Program({"keygen", "-W", "-p", dir_.file("k.pub"), "-s", key_}), 0);
  }

  // Runs tarnpro-publish on the folder; stop_after > 0 ends it after that
  // many changes. Returns its exit code.
  int Program(std::vector<std::string> args, int stop_after = 0,
              const std::string& server = "") const {
    return ProgramWithOutput(std::move(args), stop_after, server).first;
  }

  // Program, with what it wrote to its standard output and error; limits
  // is shell text run first (ulimit).
  std::pair<int, std::string> ProgramWithOutput(std::vector<std::string> args, int stop_after = 0,
                                                const std::string& server = "",
                                                const std::string& limits = "") const {
    std::string command = "cd '" + dir_.path() + "' && " + limits;
    if (stop_after > 0) command += "TARNPRO_PUBLISH_STOP_AFTER=" + std::to_string(stop_after) + " ";
    command += "'" + test_support::BuildTreePath("tools/publish/tarnpro-publish") + "'";
    for (std::string& arg : args) {
      if (arg == "SERVER") arg = server.empty() ? server_ : server;
      command += " '" + arg + "'";
    }
    const std::string output = dir_.file("program-output");
    const int status = std::system((command + " >'" + output + "' 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(output)};
  }

  // What a launcher that trusts the keys takes from the folder; fails the
  // test when it would take nothing.
  Taken TakenFrom(const std::string& server, const std::vector<std::string>& trusted) const {
    const PublicationFiles files{server, {}};
    const std::string refusal = FirstProblem(files, trusted, MomentOf(server));
    EXPECT_EQ(refusal, "");
    Taken taken;
    if (!refusal.empty()) return taken;
    const ReleaseFile release = ReadPublishedRelease(files);
    taken.manifest = ReadFile(ServerFile(server, kManifestPath));
    const auto lines = ManifestEntries(taken.manifest);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      const ReleaseRollout* rollout = release.Rollout(kEntryNames[i], lines[i]);
      taken.rollouts.push_back(lines[i] + " " +
                               (rollout->halted ? "halted" : std::to_string(rollout->percent)));
    }
    for (const ReleaseDelta& delta : release.deltas) {
      // The check passes a missing patch (a launcher falls back to the
      // archive); a publication in place never lists one.
      EXPECT_TRUE(FileExists(ServerFile(server, DeltaPath(delta)))) << DeltaPath(delta);
      // A launcher uses a patch only to the version the manifest names, and
      // only while that version is not halted.
      const auto entry = std::find(kEntryNames.begin(), kEntryNames.end(), delta.entry);
      if (entry == kEntryNames.end() ||
          lines[static_cast<std::size_t>(entry - kEntryNames.begin())] != delta.to) {
        continue;
      }
      const ReleaseRollout* target = release.Rollout(delta.entry, delta.to);
      if (target != nullptr && target->halted) continue;
      taken.patches.push_back(delta.entry + " " + delta.from + " " + delta.to + " " +
                              delta.patch_hex);
    }
    taken.keys = KeysToTrust(release);
    std::sort(taken.keys.begin(), taken.keys.end());
    taken.channel = release.channel;
    return taken;
  }

  // The bytes of each dependency file as served.
  std::map<std::string, std::string> Dependencies(const std::string& server) const {
    std::map<std::string, std::string> files;
    for (const DependencyFile& dependency : kDependencyFiles) {
      const std::string path = ServerFile(server, DependencyServerPath(dependency));
      files[DependencyServerPath(dependency)] = FileExists(path) ? ReadFile(path) : "";
    }
    return files;
  }

  static void CopyFolder(const std::string& from, const std::string& to) {
    fs::remove_all(PathFromUtf8(to));
    fs::copy(PathFromUtf8(from), PathFromUtf8(to), fs::copy_options::recursive);
  }

  // Nothing of a stopped command is left once it has been run again: no
  // staged publication, no temporary file in the served folder.
  static void ExpectNothingLeftOver(const std::string& server) {
    EXPECT_FALSE(FolderExists(ServerFile(server, ".tarnpro-publish/next")));
    for (const auto& item : fs::recursive_directory_iterator(PathFromUtf8(server))) {
      EXPECT_FALSE(item.path().extension() == ".tmp") << Utf8FromPath(item.path());
    }
  }

  // Every signature the folder serves is one a launcher of an earlier
  // version reads: one signature, nothing after it.
  static void ExpectOneSignaturePerFile(const std::string& server) {
    for (auto it = fs::recursive_directory_iterator(PathFromUtf8(server));
         it != fs::recursive_directory_iterator(); ++it) {
      if (it->path().filename() == kStagingFolderName) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->path().extension() != ".minisig") continue;
      const std::string text = ReadFile(Utf8FromPath(it->path()));
      EXPECT_NO_THROW(ParseSignature(text)) << Utf8FromPath(it->path());
      EXPECT_EQ(SignatureBlocks(text).size(), 1u) << Utf8FromPath(it->path());
    }
  }

  // Nothing undecided is signed: until the plan is recorded no file of the
  // staging area holds a signature.
  static void ExpectNoSignatureUndecided(const std::string& server) {
    const std::string next = ServerFile(server, ".tarnpro-publish/next");
    if (!FolderExists(next) || FileExists(ServerFile(next, "plan.txt"))) return;
    for (const auto& item : fs::recursive_directory_iterator(PathFromUtf8(next))) {
      if (!item.is_regular_file()) continue;
      EXPECT_FALSE(ReadFile(Utf8FromPath(item.path())).starts_with("untrusted comment:"))
          << Utf8FromPath(item.path());
    }
  }

  // verify, with the key of one of the public key files, says the folder is
  // as launchers take it.
  void ExpectVerifyPasses(const std::string& server, const std::vector<std::string>& pubs) const {
    std::string said;
    for (const std::string& pub : pubs) {
      const auto [code, output] = ProgramWithOutput({"verify", "-p", pub, "--server", server});
      if (code == 0) return;
      said += output;
    }
    ADD_FAILURE() << said;
  }

  // The kill loop: the command stopped after each of its changes in turn.
  // After every stop a launcher that trusts what the folder trusted before
  // takes the old publication or the new one (patches included), each dependency file is the
  // old or the new one, and running the command again completes it.
  void StopAtEveryStep(const std::vector<std::string>& command,
                       const std::function<void(const std::string&)>& before_each = {},
                       std::vector<std::string> pubs = {}) {
    if (pubs.empty()) pubs = {dir_.file("k.pub")};
    const std::vector<std::string> trusted = KeysToTrust(ReadPublishedRelease({server_, {}}));
    const Taken old_taken = TakenFrom(server_, trusted);
    const auto old_dependencies = Dependencies(server_);
    const std::string work = dir_.file("work");
    CopyFolder(server_, work);
    if (before_each) before_each(work);
    ASSERT_EQ(Program(command, 0, work), 0);
    const Taken new_taken = TakenFrom(work, trusted);
    const auto new_dependencies = Dependencies(work);
    ASSERT_FALSE(new_taken == old_taken && new_dependencies == old_dependencies);

    int stops = 0;
    for (int step = 1;; ++step) {
      SCOPED_TRACE("stopped after change " + std::to_string(step));
      CopyFolder(server_, work);
      if (before_each) before_each(work);
      const int code = Program(command, step, work);
      if (code == 0) break;
      ASSERT_EQ(code, kStoppedExitCode);
      ++stops;
      const Taken taken = TakenFrom(work, trusted);
      EXPECT_TRUE(taken == old_taken || taken == new_taken) << taken;
      ExpectOneSignaturePerFile(work);
      ExpectNoSignatureUndecided(work);
      ExpectVerifyPasses(work, pubs);
      for (const auto& [path, bytes] : Dependencies(work)) {
        EXPECT_TRUE(bytes == old_dependencies.at(path) || bytes == new_dependencies.at(path))
            << path;
      }
      ASSERT_EQ(Program(command, 0, work), 0);
      EXPECT_EQ(TakenFrom(work, trusted), new_taken);
      EXPECT_EQ(Dependencies(work), new_dependencies);
      ExpectNothingLeftOver(work);
      if (HasFailure()) return;
    }
    EXPECT_GT(stops, 5);
  }

  void PublishFirst() {
    ASSERT_EQ(Program({"deps", "-s", key_, "--server", "SERVER", dir_.file("deps1"), "--channel",
                       "producao"}),
              0);
    ASSERT_EQ(Program({"release", "-s", key_, "--server", "SERVER", dir_.file("builds-old"),
                       "--rollout", "10"}),
              0);
  }

  // Runs the command on the server folder, stopped at the first change after
  // its plan is recorded.
  void StopJustAfterTheDecision(const std::vector<std::string>& command) {
    const std::string before = dir_.file("before");
    CopyFolder(server_, before);
    for (int step = 1; !FileExists(ServerFile(server_, ".tarnpro-publish/next/plan.txt")); ++step) {
      CopyFolder(before, server_);
      ASSERT_EQ(Program(command, step), kStoppedExitCode);
    }
  }

  ReleaseFile Served() const { return ReadPublishedRelease({server_, {}}); }

  TempDir dir_{"publication"};
  std::string server_ = dir_.file("downloads");
  std::string key_ = dir_.file("k.key");
};

TEST_F(PublicationRun, ReleaseStoppedAtEveryStep) {
  PublishFirst();
  StopAtEveryStep(
      {"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new"), "--rollout", "10"});
  // The new builds came with patches from the old ones, placed with them.
  ASSERT_EQ(Program({"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new"),
                     "--rollout", "10"}),
            0);
  EXPECT_NE(Served().Delta("TarnPDV", "1.1.0.50", "1.1.0.58"), nullptr);
}

TEST_F(PublicationRun, DepsStoppedAtEveryStep) {
  PublishFirst();
  StopAtEveryStep({"deps", "-s", key_, "--server", "SERVER", dir_.file("deps2")});
}

TEST_F(PublicationRun, RolloutAndHaltStoppedAtEveryStep) {
  PublishFirst();
  StopAtEveryStep({"rollout", "-s", key_, "--server", "SERVER", "TarnPDV", "60"});
  StopAtEveryStep({"halt", "-s", key_, "--server", "SERVER", "TarnProSis"});
}

TEST_F(PublicationRun, RevertStoppedAtEveryStep) {
  PublishFirst();
  ASSERT_EQ(Program({"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new")}), 0);
  // Halted first, as the publisher's guide has it: a revert of a version
  // still offered halts it a moment before the manifest goes back, which
  // a launcher may see, and which takes neither publication exactly.
  ASSERT_EQ(Program({"halt", "-s", key_, "--server", "SERVER", "TarnProSis"}), 0);
  StopAtEveryStep({"revert", "-s", key_, "--server", "SERVER", "TarnProSis", "1.1.0.50"});
  EXPECT_EQ(Program({"revert", "-s", key_, "--server", "SERVER", "TarnProSis", "1.1.0.50"}), 0);
  ASSERT_NE(Served().Revert("TarnProSis"), nullptr);
  EXPECT_TRUE(Served().Rollout("TarnProSis", "1.1.0.61")->halted);
}

TEST_F(PublicationRun, RotateAndRetireStoppedAtEveryStep) {
  PublishFirst();
  const std::string new_pub = dir_.file("new.pub");
  const std::string new_key = dir_.file("new.key");
  // The pair is made once: rotate announces a pair it finds written (as a
  // run stopped before the announcement leaves it), so every run announces
  // the same key.
  ASSERT_EQ(Program({"keygen", "-W", "-p", new_pub, "-s", new_key}), 0);
  StopAtEveryStep({"rotate", "-s", key_, "--server", "SERVER", "-p", new_pub, "-n", new_key, "-W"});
  ASSERT_EQ(
      Program({"rotate", "-s", key_, "--server", "SERVER", "-p", new_pub, "-n", new_key, "-W"}), 0);
  StopAtEveryStep({"retire", "-s", new_key, "--server", "SERVER"}, {},
                  {dir_.file("k.pub"), new_pub});
}

// A command that fails before anything is decided leaves the folder as it
// was; one stopped after the decision is completed by the next command,
// whatever that is.
TEST_F(PublicationRun, AnotherCommandCompletesAStoppedOne) {
  PublishFirst();
  StopJustAfterTheDecision({"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new")});
  ASSERT_EQ(Program({"halt", "-s", key_, "--server", "SERVER", "TarnPDV"}), 0);
  const ReleaseFile release = Served();
  EXPECT_EQ(ReadFile(ServerFile(server_, kManifestPath)), "1.1.0.61\r\n1.1.0.58\r\n\r\n\r\n");
  EXPECT_TRUE(release.Rollout("TarnPDV", "1.1.0.58")->halted);
  EXPECT_EQ(release.Rollout("TarnProSis", "1.1.0.61")->percent, 100);
}

// A plan is read like outside input: whatever it names stays inside the
// folder, and every command, repair included, names a damaged plan and what
// to do about it.
TEST_F(PublicationRun, ADamagedPlanIsNamedWithTheWayOutAndNothingLeavesTheFolder) {
  PublishFirst();
  StopJustAfterTheDecision({"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new")});
  const std::string next = ServerFile(server_, ".tarnpro-publish/next");
  const std::string plan = ReadFile(ServerFile(next, "plan.txt"));
  const std::string decided = dir_.file("decided");
  CopyFolder(server_, decided);
  const std::string first_step = plan.substr(plan.find("\nstep ") + 1);
  const std::string first_path = first_step.substr(0, first_step.find('\r')).substr(7);
  struct Damage {
    const char* what;
    std::function<void()> apply;
  };
  const auto replace_first_path = [&](const std::string& path) {
    return [&, path] {
      std::string text = plan;
      text.replace(text.find(first_path), first_path.size(), path);
      WriteFile(ServerFile(next, "plan.txt"), text);
    };
  };
  const std::vector<Damage> damages = {
      {"a path above the folder", replace_first_path("../outside.txt")},
      {"a path further above", replace_first_path("tarnpro/../../outside.txt")},
      {"an absolute path", replace_first_path(dir_.file("outside.txt"))},
      {"a path into the staging area", replace_first_path(".tarnpro-publish/good/plan.txt")},
      {"a backslash", replace_first_path("tarnpro\\..\\..\\outside.txt")},
      {"a segment Windows reads as \"..\"", replace_first_path(".. /outside.txt")},
      {"the staging area in capitals", replace_first_path(".TARNPRO-PUBLISH/good/plan.txt")},
      {"a step number that is no number",
       [&] {
         std::string text = plan;
         text.replace(text.find("step ") + 5, 1, "x");
         WriteFile(ServerFile(next, "plan.txt"), text);
       }},
      {"a cut plan", [&] { WriteFile(ServerFile(next, "plan.txt"), plan.substr(0, 30)); }},
      {"an empty plan", [&] { WriteFile(ServerFile(next, "plan.txt"), ""); }},
      {"a missing step file", [&] { fs::remove(PathFromUtf8(ServerFile(next, "steps/0"))); }},
      {"a damaged count of placed steps", [&] { WriteFile(ServerFile(next, "done"), "lots"); }},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"halt", "-s", key_, "--server", "SERVER", "TarnPDV"},
      {"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new")},
      {"deps", "-s", key_, "--server", "SERVER", dir_.file("deps2")},
      {"repair", "-s", key_, "--server", "SERVER"},
  };
  for (const Damage& damage : damages) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(damage.what) + ", " + command[0]);
      CopyFolder(decided, server_);
      damage.apply();
      const auto [code, output] = ProgramWithOutput(command);
      EXPECT_EQ(code, 1) << output;
      EXPECT_NE(output.find("plan.txt is damaged"), std::string::npos) << output;
      EXPECT_NE(output.find("delete the folder " + next), std::string::npos) << output;
      EXPECT_EQ(output.find("stoul"), std::string::npos) << output;
      EXPECT_FALSE(FileExists(dir_.file("outside.txt")));
    }
  }
  // The last good publication's plan, read by every command.
  const std::string good = ServerFile(server_, ".tarnpro-publish/good");
  for (const auto& command : commands) {
    SCOPED_TRACE(std::string("the last good plan, ") + command[0]);
    CopyFolder(decided, server_);
    fs::remove_all(PathFromUtf8(next));
    const std::string good_plan = ReadFile(ServerFile(good, "plan.txt"));
    WriteFile(ServerFile(good, "plan.txt"), good_plan.substr(0, good_plan.size() / 2));
    const auto [code, output] = ProgramWithOutput(command);
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("plan.txt is damaged"), std::string::npos) << output;
    EXPECT_NE(output.find("delete the folder " + good), std::string::npos) << output;
  }
}

// A command whose publication is complete (its first run lost its output,
// or was stopped after the last change) succeeds when run again, and says
// where the folder stands.
TEST_F(PublicationRun, ACommandRunAgainAfterItCompletedSaysSo) {
  PublishFirst();
  ASSERT_EQ(Program({"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new")}), 0);
  ASSERT_EQ(Program({"halt", "-s", key_, "--server", "SERVER", "TarnProSis"}), 0);
  const std::string new_pub = dir_.file("new.pub");
  const std::string new_key = dir_.file("new.key");
  const std::vector<std::string> rotate = {"rotate", "-s",    key_, "--server", "SERVER",
                                           "-p",     new_pub, "-n", new_key,    "-W"};
  const std::vector<std::string> retire = {"retire", "-s", new_key, "--server", "SERVER"};
  const struct {
    std::vector<std::string> command;
    const char* said_again;
  } cases[] = {
      {{"revert", "-s", key_, "--server", "SERVER", "TarnProSis", "1.1.0.50"},
       "TarnProSis is already taken back to 1.1.0.50"},
      {{"halt", "-s", key_, "--server", "SERVER", "TarnPDV"}, "TarnPDV 1.1.0.58: halted"},
      {rotate, "is already announced"},
      {retire, "The old key is already retired"},
      {rotate, "is already the only one"},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.command[0]);
    ASSERT_EQ(Program(run.command), 0);
    const std::int64_t serial = Served().serial;
    const auto [code, output] = ProgramWithOutput(run.command);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find(run.said_again), std::string::npos) << output;
    EXPECT_EQ(output.find("first"), std::string::npos) << output;
    EXPECT_EQ(FirstProblem({server_, {}}, KeysToTrust(Served())), "");
    if (run.command[0] != "halt") {
      EXPECT_EQ(Served().serial, serial);
    }
  }
  // Another key cannot be announced while one is: the advice names the way.
  ASSERT_EQ(Program({"keygen", "-W", "-p", dir_.file("third.pub"), "-s", dir_.file("third.key")}),
            0);
  ASSERT_EQ(Program({"rotate", "-s", new_key, "--server", "SERVER", "-p", dir_.file("third.pub"),
                     "-n", dir_.file("third.key")}),
            0);
  const auto [code, output] =
      ProgramWithOutput({"rotate", "-s", new_key, "--server", "SERVER", "-p",
                         dir_.file("fourth.pub"), "-n", dir_.file("fourth.key"), "-W"});
  EXPECT_EQ(code, 1);
  EXPECT_NE(output.find("already under way: retire the old key with the announced key"),
            std::string::npos)
      << output;
}

// What placing leaves for a moment (a dependency file the release file in
// place does not list while it is replaced, the release file's signature
// beside the one in place) is a warning of verify while the publication is
// being placed, and a problem once nothing is: launchers would never fetch
// that file.
TEST_F(PublicationRun, VerifyWarnsWhilePlacedOfWhatIsAProblemAtRest) {
  PublishFirst();
  const std::string before = dir_.file("before");
  CopyFolder(server_, before);
  const std::string unlisted_stop = dir_.file("unlisted");
  const std::vector<std::string> verify = {"verify", "-p", dir_.file("k.pub"), "--server",
                                           "SERVER"};
  bool unlisted = false;
  bool beside = false;
  for (int step = 1;; ++step) {
    SCOPED_TRACE("stopped after change " + std::to_string(step));
    CopyFolder(before, server_);
    const int code = Program({"deps", "-s", key_, "--server", "SERVER", dir_.file("deps2")}, step);
    if (code == 0) break;
    ASSERT_EQ(code, kStoppedExitCode);
    const auto [verified, said] = ProgramWithOutput(verify);
    EXPECT_EQ(verified, 0) << said;
    const bool warned_unlisted =
        said.find("warning: tarnpro/release.txt: does not list firebird/win64/") !=
        std::string::npos;
    const bool warned_beside =
        said.find("only the one beside it, tarnpro/release.txt.next.minisig") != std::string::npos;
    if (warned_unlisted || warned_beside) {
      EXPECT_NE(said.find("run any publishing command on the folder to complete it"),
                std::string::npos)
          << said;
    }
    if (warned_unlisted && !unlisted) CopyFolder(server_, unlisted_stop);
    unlisted = unlisted || warned_unlisted;
    beside = beside || warned_beside;
  }
  ASSERT_TRUE(unlisted);
  EXPECT_TRUE(beside);
  // The same folder with no publication being placed.
  CopyFolder(unlisted_stop, server_);
  fs::remove_all(PathFromUtf8(ServerFile(server_, ".tarnpro-publish/next")));
  const auto [code, said] = ProgramWithOutput(verify);
  EXPECT_EQ(code, 1) << said;
  EXPECT_NE(said.find("\ntarnpro/release.txt: does not list firebird/win64/"), std::string::npos)
      << said;
  EXPECT_NE(said.find("run tarnpro-publish repair"), std::string::npos) << said;
}

TEST_F(PublicationRun, TwoCommandsAtOnceLoseNoChange) {
  PublishFirst();
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string program = test_support::BuildTreePath("tools/publish/tarnpro-publish");
    const std::string percent = std::to_string(20 + round);
    const std::string both = "cd '" + dir_.path() + "' && { ('" + program + "' rollout -s '" +
                             key_ + "' --server '" + server_ + "' TarnPDV " + percent +
                             " >/dev/null 2>&1; echo $? > rc1) & ('" + program + "' " +
                             (round % 2 ? "rollout" : "halt") + " -s '" + key_ + "' --server '" +
                             server_ + "' TarnProSis" + (round % 2 ? " " + percent : "") +
                             " >/dev/null 2>&1; echo $? > rc2) & wait; }";
    ASSERT_EQ(std::system(both.c_str()), 0);
    EXPECT_EQ(ReadFile(dir_.file("rc1")), "0\n");
    EXPECT_EQ(ReadFile(dir_.file("rc2")), "0\n");
    const ReleaseFile release = Served();
    EXPECT_EQ(release.Rollout("TarnPDV", "1.1.0.50")->percent, 20 + round);
    const ReleaseRollout* sis = release.Rollout("TarnProSis", "1.1.0.50");
    EXPECT_EQ(sis->halted, round % 2 == 0);
    if (round % 2) {
      EXPECT_EQ(sis->percent, 20 + round);
    }
    EXPECT_EQ(FirstProblem({server_, {}}, release.keys), "");
  }
}

// Every command verifies what is published first and builds on nothing
// that does not verify; repair puts the last good publication back.
TEST_F(PublicationRun, NothingIsBuiltOnAReleaseFileThatDoesNotVerify) {
  PublishFirst();
  const std::string good_manifest = ReadFile(ServerFile(server_, kManifestPath));
  // A release file changed after it was signed, as a command stopped by an
  // older tool between the file and its signature left it.
  std::string text = ReadFile(ServerFile(server_, kReleasePath));
  text.replace(text.find("10%"), 3, "90%");
  WriteFile(ServerFile(server_, kReleasePath), text);
  WriteFile(ServerFile(server_, kManifestPath), "9.9.9.9\r\n");
  const std::string damaged = ReadFile(ServerFile(server_, kReleasePath));
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"halt", "-s", key_, "--server", "SERVER", "TarnPDV"},
           {"rollout", "-s", key_, "--server", "SERVER", "TarnPDV", "50"},
           {"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new")},
           {"rotate", "-s", key_, "--server", "SERVER", "-p", dir_.file("n.pub"), "-n",
            dir_.file("n.key"), "-W"}}) {
    EXPECT_EQ(Program(command), 1) << command[0];
    EXPECT_EQ(ReadFile(ServerFile(server_, kReleasePath)), damaged);
  }
  ASSERT_EQ(Program({"repair", "-s", key_, "--server", "SERVER"}), 0);
  EXPECT_EQ(ReadFile(ServerFile(server_, kManifestPath)), good_manifest);
  EXPECT_EQ(Served().Rollout("TarnPDV", "1.1.0.50")->percent, 10);
  EXPECT_EQ(FirstProblem({server_, {}}, Served().keys), "");
  EXPECT_EQ(Program({"halt", "-s", key_, "--server", "SERVER", "TarnPDV"}), 0);
}

// What earlier versions of the tool could leave behind, judged as launchers
// judge it: a signature file of two signatures (launchers of earlier
// versions refuse it), and signed files of an undecided publication in the
// served folder (given out without the web server's deny rule).
TEST_F(PublicationRun, VerifyJudgesWhatEarlierVersionsOfTheToolLeft) {
  PublishFirst();
  const std::string pub = dir_.file("k.pub");
  const std::string signature = ReadFile(ServerFile(server_, kReleaseSignaturePath));
  const std::string archive_signature =
      ReadFile(ServerFile(server_, "tarnpro/TarnPDV_1.1.0.50.zip.minisig"));
  const struct {
    const char* name;
    std::function<void()> leave;
    int code;
    const char* said;
  } cases[] = {
      {"the release file's signature above an older one",
       [&] { WriteFile(ServerFile(server_, kReleaseSignaturePath), signature + signature); }, 1,
       "release.txt.minisig holds 2 signatures, which launchers of earlier versions refuse"},
      {"an archive's signature above an older one",
       [&] {
         WriteFile(ServerFile(server_, "tarnpro/TarnPDV_1.1.0.50.zip.minisig"),
                   archive_signature + archive_signature);
       },
       1, "TarnPDV_1.1.0.50.zip.minisig holds 2 signatures"},
      {"an undecided publication staged in the folder",
       [&] {
         fs::create_directories(PathFromUtf8(ServerFile(server_, ".tarnpro-publish/next/steps")));
         WriteFile(ServerFile(server_, ".tarnpro-publish/next/steps/3"), signature);
       },
       0, "warning: " /* the folder's own path follows */},
  };
  const std::string before = dir_.file("before");
  CopyFolder(server_, before);
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    CopyFolder(before, server_);
    ASSERT_EQ(Program({"verify", "-p", pub, "--server", "SERVER"}), 0);
    run.leave();
    const auto [code, output] = ProgramWithOutput({"verify", "-p", pub, "--server", "SERVER"});
    EXPECT_EQ(code, run.code) << output;
    EXPECT_NE(output.find(run.said), std::string::npos) << output;
    if (run.code == 0) {
      EXPECT_NE(output.find("holds signed files of a publication that was never decided"),
                std::string::npos)
          << output;
      // Any command drops it.
      ASSERT_EQ(Program({"halt", "-s", key_, "--server", "SERVER", "TarnPDV"}), 0);
      EXPECT_EQ(
          ProgramWithOutput({"verify", "-p", pub, "--server", "SERVER"}).second.find("warning"),
          std::string::npos);
    }
  }
}

// repair publishes the last good publication again; where the served
// release file is a later decision (signed by a trusted key, a higher
// serial: a last good copy restored, a command of an older tool), it names
// what that would undo and needs to be told.
TEST_F(PublicationRun, RepairNeverUndoesALaterDecisionSilently) {
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> later;
    std::vector<std::string> undone;
  } cases[] = {
      {"a halt and new dependency files",
       {{"halt", "-s", key_, "--server", "SERVER", "TarnPDV"},
        {"deps", "-s", key_, "--server", "SERVER", dir_.file("deps2")}},
       {"TarnPDV 1.1.0.50 would be offered again, which the served release file halts",
        "firebird/win64/fbclient.dll would go back to the last good one's",
        "sqlite/win64/sqlite3.def would go back"}},
      {"a revert",
       {{"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new")},
        {"halt", "-s", key_, "--server", "SERVER", "TarnProSis"},
        {"revert", "-s", key_, "--server", "SERVER", "TarnProSis", "1.1.0.50"}},
       {"the revert of TarnProSis to 1.1.0.50 would end"}},
  };
  PublishFirst();
  const std::string first = dir_.file("first");
  CopyFolder(server_, first);
  const std::string good = ServerFile(server_, ".tarnpro-publish/good");
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    CopyFolder(first, server_);
    const std::string kept = dir_.file("kept-good");
    CopyFolder(good, kept);
    for (const auto& command : run.later) ASSERT_EQ(Program(command), 0) << command[0];
    // The last good copy is older than what is served, and the folder was
    // then changed by hand.
    CopyFolder(kept, good);
    WriteFile(ServerFile(server_, kManifestPath), "9.9.9.9\r\n");
    const std::string release = ReadFile(ServerFile(server_, kReleasePath));

    const auto [refused, said] = ProgramWithOutput({"repair", "-s", key_, "--server", "SERVER"});
    EXPECT_EQ(refused, 1) << said;
    for (const std::string& line : run.undone) {
      EXPECT_NE(said.find(line), std::string::npos) << said;
    }
    EXPECT_NE(said.find("--undo-later"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(ServerFile(server_, kReleasePath)), release);

    const auto [done, told] =
        ProgramWithOutput({"repair", "-s", key_, "--server", "SERVER", "--undo-later"});
    EXPECT_EQ(done, 0) << told;
    for (const std::string& line : run.undone) {
      EXPECT_NE(told.find("Undone: " + line), std::string::npos) << told;
    }
    EXPECT_EQ(ReadFile(ServerFile(server_, kManifestPath)),
              ReadFile(ServerFile(first, kManifestPath)));
    EXPECT_EQ(FirstProblem({server_, {}}, Served().keys), "");
  }
}

// What a release writes to stage an archive is never served: stopped once
// it is written, the folder serves the publication before, and the next
// command, whatever it is, removes it with the rest of what was undecided.
TEST_F(PublicationRun, AStagedArchiveOfAStoppedReleaseIsNeitherServedNorLeft) {
  PublishFirst();
  const std::vector<std::string> trusted = KeysToTrust(Served());
  const Taken before = TakenFrom(server_, trusted);
  const std::vector<std::string> release = {"release",  "-s",     key_,
                                            "--server", "SERVER", dir_.file("builds-new")};
  ASSERT_EQ(Program(release, 1), kStoppedExitCode);
  const std::string staged = ServerFile(server_, ".tarnpro-publish/next/new/0");
  ASSERT_TRUE(FileExists(staged));
  EXPECT_TRUE(ListZipEntries(staged).size() == 1);
  EXPECT_FALSE(FileExists(ServerFile(server_, ".tarnpro-publish/next/plan.txt")));
  EXPECT_FALSE(FileExists(ServerFile(server_, "tarnpro/TarnPDV_1.1.0.58.zip")));
  EXPECT_EQ(TakenFrom(server_, trusted), before);
  ExpectVerifyPasses(server_, {dir_.file("k.pub")});

  ASSERT_EQ(Program({"halt", "-s", key_, "--server", "SERVER", "TarnPDV"}), 0);
  ExpectNothingLeftOver(server_);
  EXPECT_TRUE(Served().Rollout("TarnPDV", "1.1.0.50")->halted);
  ASSERT_EQ(Program(release), 0);
  EXPECT_EQ(ReadFile(ServerFile(server_, kManifestPath)), "1.1.0.61\r\n1.1.0.58\r\n\r\n\r\n");
  ExpectNothingLeftOver(server_);
}

// A build larger than all the memory the command may use is released: it
// is zipped, hashed and signed as a stream, from its file to the staged
// archive.
TEST_F(PublicationRun, ABuildLargerThanTheMemoryOfTheCommandIsReleased) {
  PublishFirst();
  const std::string builds = dir_.file("builds-large");
  fs::create_directories(PathFromUtf8(builds));
  const std::string exe = ServerFile(builds, "TarnProSis.exe");
  WriteFile(exe, ReadFile(test_support::FixtureProgram("new/TarnProSis.exe")));
  fs::resize_file(PathFromUtf8(exe), std::uintmax_t{256} << 20);  // a sparse tail of zeros
  const auto [code, output] =
      ProgramWithOutput({"release", "-s", key_, "--server", "SERVER", "--deltas", "0", builds}, 0,
                        "", "ulimit -v " + std::to_string(96 * 1024) + " && ");
  ASSERT_EQ(code, 0) << output;
  ExpectVerifyPasses(server_, {dir_.file("k.pub")});
  const std::string unpacked = dir_.file("unpacked");
  ExtractZip(ServerFile(server_, "tarnpro/TarnProSis_1.1.0.61.zip"), unpacked);
  EXPECT_EQ(DigestHexOfFile(ServerFile(unpacked, "TarnProSis.exe")), DigestHexOfFile(exe));
}

// A build rewritten while it is released (the linker writes it again): a
// shop that takes the patch installs the very executable the archive holds,
// whatever the build's file held a moment later.
TEST_F(PublicationRun, APatchGivesTheArchivedBuildOfABuildRewrittenMeanwhile) {
  PublishFirst();
  const std::string exe = ServerFile(dir_.file("builds-new"), "TarnPDV.exe");
  const auto last = static_cast<std::streamoff>(ReadFile(exe).size() - sizeof(std::uint32_t));
  std::atomic<bool> releasing{true};
  std::thread linker([&] {
    std::fstream file(PathFromUtf8(exe), std::ios::binary | std::ios::in | std::ios::out);
    for (std::uint32_t round = 0; releasing; ++round) {
      file.seekp(last);
      file.write(reinterpret_cast<const char*>(&round), sizeof round);
      file.flush();
    }
  });
  const auto [code, output] = ProgramWithOutput(
      {"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new"), "--deltas", "1"});
  releasing = false;
  linker.join();
  ASSERT_EQ(code, 0) << output;
  const std::string unpacked = dir_.file("unpacked");
  ExtractZip(ServerFile(server_, "tarnpro/TarnPDV_1.1.0.58.zip"), unpacked);
  const std::string archived = ReadFile(ServerFile(unpacked, "TarnPDV.exe"));
  const ReleaseFile served = Served();
  const ReleaseDelta* delta = served.Delta("TarnPDV", "1.1.0.50", "1.1.0.58");
  ASSERT_NE(delta, nullptr) << output;
  EXPECT_EQ(delta->target_size, static_cast<std::int64_t>(archived.size()));
  EXPECT_EQ(delta->target_hex, DigestHex(archived));
}

// A disk that fills while a release stages its archive stops the command
// with the system's word for it, and leaves the folder serving what it
// served, with nothing of the release left in its staging area.
TEST_F(PublicationRun, AReleaseOnAFullDiskLeavesTheFolderAsItWas) {
  test_support::SmallDiskDir disk;
  if (disk.path().empty()) GTEST_SKIP() << disk.why_missing();
  const std::string server = disk.file("downloads");
  fs::create_directories(PathFromUtf8(server));
  ASSERT_EQ(Program({"deps", "-s", key_, "--server", "SERVER", dir_.file("deps1"), "--channel",
                     "producao"},
                    0, server),
            0);
  ASSERT_EQ(
      Program({"release", "-s", key_, "--server", "SERVER", dir_.file("builds-old")}, 0, server),
      0);
  const std::vector<std::string> trusted = KeysToTrust(ReadPublishedRelease({server, {}}));
  const Taken before = TakenFrom(server, trusted);
  const std::string builds = dir_.file("builds-large");
  fs::create_directories(PathFromUtf8(builds));
  // The new build with a tail that does not compress, larger than the disk.
  std::string exe = ReadFile(test_support::FixtureProgram("new/TarnProSis.exe"));
  std::uint32_t state = 7;
  while (exe.size() < test_support::SmallDiskDir::size() + 65536) {
    state = state * 1103515245 + 12345;
    exe += static_cast<char>(state >> 24);
  }
  WriteFile(ServerFile(builds, "TarnProSis.exe"), exe);
  const auto [code, output] =
      ProgramWithOutput({"release", "-s", key_, "--server", "SERVER", builds}, 0, server);
  EXPECT_EQ(code, 1) << output;
  EXPECT_NE(output.find("TarnProSis_1.1.0.61.zip"), std::string::npos) << output;
  EXPECT_EQ(TakenFrom(server, trusted), before);
  ExpectNothingLeftOver(server);
  ExpectVerifyPasses(server, {dir_.file("k.pub")});
}

}  // namespace
}  // namespace tarnpro::publish

#endif
