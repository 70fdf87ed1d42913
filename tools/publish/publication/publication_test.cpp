// The publication as a whole, with the real program: stopped at every step
// of every command, run again, run twice at once.
#include "publication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/fs_utf8.h"
#include "base/platform.h"
#include "formats/release_file.h"
#include "publication_check.h"
#include "publish_test_support.h"
#include "release/trusted_keys.h"
#include "server_layout.h"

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
    std::string command = "cd '" + dir_.path() + "' && ";
    if (stop_after > 0) command += "TARNPRO_PUBLISH_STOP_AFTER=" + std::to_string(stop_after) + " ";
    command += "'" + test_support::BuildTreePath("tools/publish/tarnpro-publish") + "'";
    for (std::string& arg : args) {
      if (arg == "SERVER") arg = server.empty() ? server_ : server;
      command += " '" + arg + "'";
    }
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // What a launcher that trusts the keys takes from the folder; fails the
  // test when it would take nothing.
  Taken TakenFrom(const std::string& server, const std::vector<std::string>& trusted) const {
    const PublicationFiles files{server, {}};
    const std::string refusal = FirstProblem(files, trusted);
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

  // The kill loop: the command stopped after each of its changes in turn.
  // After every stop a launcher that trusts what the folder trusted before
  // takes the old publication or the new one (patches included), each dependency file is the
  // old or the new one, and running the command again completes it.
  void StopAtEveryStep(const std::vector<std::string>& command,
                       const std::function<void(const std::string&)>& before_each = {}) {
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
  ASSERT_EQ(
      Program({"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new"), "--rollout",
               "10"}),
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
  StopAtEveryStep({"retire", "-s", new_key, "--server", "SERVER"});
}

// A command that fails before anything is decided leaves the folder as it
// was; one stopped after the decision is completed by the next command,
// whatever that is.
TEST_F(PublicationRun, AnotherCommandCompletesAStoppedOne) {
  PublishFirst();
  const std::string before = dir_.file("before");
  CopyFolder(server_, before);
  // Stopped at the first change after the plan is recorded.
  for (int step = 1; !FileExists(ServerFile(server_, ".tarnpro-publish/next/plan.txt")); ++step) {
    CopyFolder(before, server_);
    ASSERT_EQ(Program({"release", "-s", key_, "--server", "SERVER", dir_.file("builds-new")}, step),
              kStoppedExitCode);
  }
  ASSERT_EQ(Program({"halt", "-s", key_, "--server", "SERVER", "TarnPDV"}), 0);
  const ReleaseFile release = Served();
  EXPECT_EQ(ReadFile(ServerFile(server_, kManifestPath)), "1.1.0.61\r\n1.1.0.58\r\n\r\n\r\n");
  EXPECT_TRUE(release.Rollout("TarnPDV", "1.1.0.58")->halted);
  EXPECT_EQ(release.Rollout("TarnProSis", "1.1.0.61")->percent, 100);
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

}  // namespace
}  // namespace tarnpro::publish

#endif
