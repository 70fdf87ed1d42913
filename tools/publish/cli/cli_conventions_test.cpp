// What a publisher expects of the tool's command line: --version, the exit
// codes in every help, "did you mean", a rollout of several entries as the
// tool prints it, --dry-run that places nothing, and all of it from the one
// table of commands.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "base/fs_utf8.h"
#include "commands.h"
#include "formats/release_file.h"
#include "publish.h"
#include "publish_test_support.h"
#include "server_layout.h"

namespace tarnpro::publish {
namespace {

struct Outcome {
  int code = 0;
  std::string out;
  std::string err;
};

// Every file below the folder with its bytes and time.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(PathFromUtf8(folder))) return files;
  for (const auto& item : fs::recursive_directory_iterator(PathFromUtf8(folder))) {
    const std::string path = Utf8FromPath(item.path());
    files[path] =
        item.is_regular_file()
            ? ReadFile(path) +
                  std::to_string(fs::last_write_time(item.path()).time_since_epoch().count())
            : "<folder>";
  }
  return files;
}

class CliConventions : public ::testing::Test {
 protected:
  Outcome Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const Context context{out, err,
                          [](const std::string&, bool) -> std::string { throw Error("none"); },
                          [this] { return now_ += 10; }};
    const int code = RunPublish(args, context);
    return {code, out.str(), err.str()};
  }
  void PutBuilds(const std::string& set) {
    fs::create_directories(PathFromUtf8(builds_));
    for (const char* exe : {"TarnPDV.exe", "TarnProSis.exe"}) {
      WriteFile(ServerFile(builds_, exe), ReadFile(test_support::FixtureProgram(set + "/" + exe)));
    }
  }
  // Old builds, then new ones at 10 % (of TarnProSis alone when asked),
  // with the dependency files.
  void Publish(bool new_pdv = true) {
    ASSERT_EQ(Run({"keygen", "-W", "-p", dir_.file("k.pub"), "-s", key_}).code, 0);
    fs::create_directories(PathFromUtf8(deps_));
    for (const char* name :
         {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"}) {
      WriteFile(ServerFile(deps_, name), std::string("bytes of ") + name);
    }
    fs::create_directories(PathFromUtf8(server_));
    ASSERT_EQ(Run({"deps", "-s", key_, "--server", server_, deps_, "--channel", "producao"}).code,
              0);
    PutBuilds("old");
    ASSERT_EQ(Run({"release", "-s", key_, "--server", server_, builds_}).code, 0);
    PutBuilds("new");
    if (!new_pdv) fs::remove(PathFromUtf8(ServerFile(builds_, "TarnPDV.exe")));
    ASSERT_EQ(Run({"release", "-s", key_, "--server", server_, builds_, "--rollout", "10"}).code,
              0);
    PutBuilds("new");
  }
  ReleaseFile Served() const { return ParseRelease(ReadFile(ServerFile(server_, kReleasePath))); }

  TempDir dir_{"convencoes"};
  std::string key_ = dir_.file("k.key");
  std::string server_ = dir_.file("downloads");
  std::string builds_ = dir_.file("builds");
  std::string deps_ = dir_.file("deps");
  std::int64_t now_ = 1765843200;
};

TEST_F(CliConventions, VersionAndTheExitCodesInEveryHelp) {
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("tarnpro-publish 1.", 0), 0u) << version.out;
  const Outcome help = Run({"--help"});
  EXPECT_NE(help.out.find("Exit status: 0 done, 1 failed"), std::string::npos) << help.out;
  for (const char* name : {"keygen", "sign", "verify", "version", "release", "deps", "rollout",
                           "halt", "revert", "rotate", "retire", "repair", "status", "report"}) {
    const Outcome command = Run({name, "--help"});
    EXPECT_EQ(command.code, 0) << name;
    EXPECT_NE(command.out.find("Exit status: 0 "), std::string::npos) << command.out;
    EXPECT_NE(command.out.find("2 wrong command line"), std::string::npos) << command.out;
    EXPECT_NE(command.out.find("  -q "), std::string::npos) << command.out;
  }
}

TEST_F(CliConventions, AMistypedNameGetsTheNearestOne) {
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"relase"}, "unknown command \"relase\" (did you mean release?)"},
      {{"Status"}, "(did you mean status?)"},
      {{"frobnicate"}, "unknown command \"frobnicate\" (see tarnpro-publish --help)"},
      {{"status", "--sever", "x"}, "Unknown option --sever (did you mean --server?)"},
      {{"rollout", "--dryrun"}, "(did you mean --dry-run?)"},
      {{"status", "--zzzzzz"}, "Unknown option --zzzzzz (see"},
      {{"rollout", "-s", "k", "--server", "s", "TarnPVD", "50"},
       "Unknown entry \"TarnPVD\" (did you mean TarnPDV?)"},
      {{"halt", "-s", "k", "--server", "s", "quovabackup"}, "(did you mean QuovaBackUp?)"},
      {{"halt", "-s", "k", "--server", "s", "Caixa"},
       "Unknown entry \"Caixa\" (TarnProSis, TarnPDV, TarnPro or QuovaBackUp)"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.code, 2) << c.args[0];
    EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
  }
}

TEST_F(CliConventions, RolloutTakesSeveralEntriesAndThePercentageAsPrinted) {
  Publish();
  const Outcome outcome =
      Run({"rollout", "-s", key_, "--server", server_, "TarnPDV", "TarnProSis", "60%"});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  const ReleaseFile release = Served();
  // One publication for both.
  const std::string serial = "tarnpro/release.txt serial " + std::to_string(release.serial) + "\n";
  EXPECT_EQ(outcome.out,
            "TarnPDV 1.1.0.58: 60 %, " + serial + "TarnProSis 1.1.0.61: 60 %, " + serial);
  EXPECT_EQ(release.Rollout("TarnPDV", "1.1.0.58")->percent, 60);
  EXPECT_EQ(release.Rollout("TarnProSis", "1.1.0.61")->percent, 60);
  ASSERT_EQ(Run({"halt", "-s", key_, "--server", server_, "TarnPDV", "TarnProSis"}).code, 0);
  EXPECT_TRUE(Served().Rollout("TarnPDV", "1.1.0.58")->halted);
  EXPECT_TRUE(Served().Rollout("TarnProSis", "1.1.0.61")->halted);
  for (const char* wrong : {"60 %%", "%", "60%%", "101%", "-5%"}) {
    EXPECT_EQ(Run({"rollout", "-s", key_, "--server", server_, "TarnPDV", wrong}).code, 2) << wrong;
  }
  EXPECT_EQ(Run({"rollout", "-s", key_, "--server", server_, "TarnPDV", "60 %"}).code, 0);
}

// Each command that changes the folder, with --dry-run: it runs all its
// checks (a wrong one still fails) and says what it would place; not a byte
// of the folder, nor a key file, changes.
TEST_F(CliConventions, ADryRunPlacesNothing) {
  Publish(false);
  fs::remove(PathFromUtf8(ServerFile(builds_, "TarnProSis.exe")));  // the new TarnPDV alone
  const std::string next_pub = dir_.file("next.pub");
  const std::string next_key = dir_.file("next.key");
  const std::vector<std::vector<std::string>> commands = {
      {"deps", "-s", key_, "--server", server_, deps_},
      {"release", "-s", key_, "--server", server_, builds_},
      {"rollout", "-s", key_, "--server", server_, "TarnPDV", "TarnProSis", "60%"},
      {"halt", "-s", key_, "--server", server_, "TarnProSis"},
      {"revert", "-s", key_, "--server", server_, "TarnProSis", "1.1.0.50"},
      {"rotate", "-s", key_, "--server", server_, "-p", next_pub, "-n", next_key, "-W"},
      {"repair", "-s", key_, "--server", server_},
  };
  // A change of the dependency files, for deps to have something to do.
  WriteFile(ServerFile(deps_, "sqlite3.def"), "EXPORTS\r\nsqlite3_open\r\n");
  const auto before = Snapshot(dir_.path());
  for (std::vector<std::string> args : commands) {
    args.push_back("--dry-run");
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.code, 0) << args[0] << ": " << outcome.err;
    EXPECT_NE(outcome.out.find("it would place\n  "), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("Dry run: nothing was placed\n"), std::string::npos) << outcome.out;
    EXPECT_EQ(Snapshot(dir_.path()), before) << args[0];
  }
  // The same checks as without it.
  const Outcome refused =
      Run({"revert", "-s", key_, "--server", server_, "TarnProSis", "1.0.0.1", "--dry-run"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(Snapshot(dir_.path()), before);
  // And retire, once a rotation is announced for real.
  ASSERT_EQ(
      Run({"rotate", "-s", key_, "--server", server_, "-p", next_pub, "-n", next_key, "-W"}).code,
      0);
  const auto rotated = Snapshot(dir_.path());
  EXPECT_EQ(Run({"retire", "-s", next_key, "--server", server_, "--dry-run"}).code, 0);
  EXPECT_EQ(Snapshot(dir_.path()), rotated);
  // Only the commands that change the folder take it.
  EXPECT_EQ(Run({"status", "--server", server_, "--dry-run"}).code, 2);
}

// The program's help, the dispatcher, "did you mean" and --dry-run all follow
// the one table of commands: a row is enough for a command to be listed,
// found, offered for a near miss and given the options every command takes.
TEST_F(CliConventions, TheTableOfCommandsHoldsEachOnceInTheOrderOfTheHelp) {
  std::vector<std::string> names;
  std::set<std::string> changing;
  for (const CommandRow& row : kCommands) {
    names.push_back(row.command->name);
    if (row.changes_the_folder) changing.insert(row.command->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "keygen", "sign", "verify", "version", "release", "deps", "rollout", "halt",
                       "revert", "rotate", "retire", "repair", "status", "report", "background"}));
  EXPECT_EQ(changing, (std::set<std::string>{"release", "deps", "rollout", "halt", "revert",
                                             "rotate", "retire", "repair", "background"}));
  // One line each, in the table's order, the summaries in a column.
  const std::string help = Run({"--help"}).out;
  std::size_t at = 0;
  for (const CommandRow& row : kCommands) {
    const std::string name = row.command->name;
    const std::size_t line = help.find(
        "\n  " + name + std::string(12 - name.size(), ' ') + row.command->summary + "\n", at);
    ASSERT_NE(line, std::string::npos) << name << " in\n" << help;
    at = line + 1;
  }
}

TEST_F(CliConventions, EachRowOfTheTableIsFoundOfferedAndGivenItsOptions) {
  for (const CommandRow& row : kCommands) {
    const std::string name = row.command->name;
    const Outcome help = Run({name, "--help"});
    EXPECT_EQ(help.code, 0) << name;
    EXPECT_EQ(help.out.rfind(row.command->help, 0), 0u) << help.out;
    EXPECT_EQ(help.out.find("  --dry-run ") != std::string::npos, row.changes_the_folder) << name;

    const Outcome near = Run({name.substr(0, name.size() - 1)});
    EXPECT_EQ(near.code, 2) << name;
    EXPECT_NE(near.err.find("(did you mean " + name + "?)"), std::string::npos) << near.err;

    // Without its operands a command stops at its command line either way;
    // --dry-run is no unknown option only where the row says so.
    const Outcome dry = Run({name, "--dry-run"});
    EXPECT_NE(dry.code, 0) << name;
    EXPECT_EQ(dry.err.find("Unknown option --dry-run") == std::string::npos, row.changes_the_folder)
        << dry.err;
  }
}

}  // namespace
}  // namespace tarnpro::publish
