/*
 * Runs the publishing commands in process and checks the answers of status, verify and version by
 * text fragments and exit codes. Publish lays down a short history: a key, a release of the old
 * fixture programs, a release of the new ones at 25 percent, then a halt of TarnProSis. The tests
 * then damage, omit or misname something and expect the exit code to turn from 0 to 1. The key,
 * builds and server paths all hang off dir_, and Publish must succeed before the tests that use it
 * mean anything.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "base/fs_utf8.h"
#include "publish.h"
#include "publish_test_support.h"
#include "server_layout.h"

namespace tarnpro::publish {
namespace {

class StatusCommand : public ::testing::Test {
 protected:
  // A fresh Context for each call keeps one command's output out of the next one's. The caller's
  // string is replaced, not appended to, and holds standard output followed by error output.
  int Run(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::ostringstream o, e;
    // The first callback throws, so no command here can rely on text it would supply. The second
    // gives the same number at each call, which keeps results repeatable.
    const Context context{o, e,
                          [](const std::string&, bool) -> std::string { throw Error("none"); },
                          [] { return std::int64_t{1765843200}; }};
    const int code = RunPublish(args, context);
    if (out) *out = o.str() + e.str();
    return code;
  }
  // A failed ASSERT in here leaves only this helper: the calling test goes on with a half-built
  // folder, so the first failure reported is the one to read.
  void Publish() {
    ASSERT_EQ(Run({"keygen", "-W", "-p", dir_.file("k.pub"), "-s", key_}), 0);
    fs::create_directories(PathFromUtf8(builds_));
    fs::create_directories(PathFromUtf8(server_));
    for (const char* exe : {"TarnPDV.exe", "TarnProSis.exe"}) {
      WriteFile(ServerFile(builds_, exe),
                ReadFile(test_support::FixtureProgram(std::string("old/") + exe)));
    }
    ASSERT_EQ(Run({"release", "-s", key_, "--server", server_, builds_, "--channel", "producao"}),
              0);
    for (const char* exe : {"TarnPDV.exe", "TarnProSis.exe"}) {
      WriteFile(ServerFile(builds_, exe),
                ReadFile(test_support::FixtureProgram(std::string("new/") + exe)));
    }
    ASSERT_EQ(Run({"release", "-s", key_, "--server", server_, builds_, "--rollout", "25"}), 0);
    ASSERT_EQ(Run({"halt", "-s", key_, "--server", server_, "TarnProSis"}), 0);
  }
  // Must stay the first member: the paths below are initialised from it, in declaration order.
  TempDir dir_{"estado-pasta"};
  std::string key_ = dir_.file("k.key");
  std::string server_ = dir_.file("downloads");
  std::string builds_ = dir_.file("builds");
};

TEST_F(StatusCommand, TellsWhatIsPublishedAndWhetherALauncherTakesIt) {
  Publish();
  std::string text;
  ASSERT_EQ(Run({"status", "--server", server_}, &text), 0) << text;
  for (const char* part :
       {"verifies      yes", ", the one served\n", "TarnPDV     1.1.0.58  25%, archive ",
        "TarnProSis  1.1.0.61  halted", "patch from 1.1.0.50: ", "% of the archive)",
        "TarnPro     not published", "sqlite/win64/sqlite3.def      missing, not listed"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  std::string json;
  ASSERT_EQ(Run({"status", "--server", server_, "--json"}, &json), 0);
  EXPECT_NE(json.find("\"entry\": \"TarnPDV\", \"version\": \"1.1.0.58\", \"rollout\": 25"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"verifies\": true, \"problem\": null"), std::string::npos) << json;

  // A manifest changed by hand: no launcher takes the folder any more.
  WriteFile(ServerFile(server_, kManifestPath), "1.1.0.99\r\n");
  ASSERT_EQ(Run({"status", "--server", server_}, &text), 1);
  EXPECT_NE(text.find("verifies      NO: tarnpro/release.txt: tarnpro/versao.txt differs"),
            std::string::npos)
      << text;
  // The text and the JSON form must agree on the exit code as well as on the problem.
  ASSERT_EQ(Run({"status", "--server", server_, "--json"}, &json), 1);
  EXPECT_NE(
      json.find("\"verifies\": false, \"problem\": \"tarnpro/release.txt: tarnpro/versao.txt"),
      std::string::npos)
      << json;
}

TEST_F(StatusCommand, AFolderWithoutAReleaseFile) {
  fs::create_directories(PathFromUtf8(server_));
  std::string text;
  EXPECT_EQ(Run({"status", "--server", server_}, &text), 1);
  EXPECT_NE(text.find("release file  missing"), std::string::npos) << text;
  EXPECT_NE(text.find("last good     none kept"), std::string::npos) << text;
  // An absent folder answers 1, like an empty one; only a command line without --server is a usage
  // error, with 2.
  EXPECT_EQ(Run({"status", "--server", dir_.file("nowhere")}, &text), 1);
  EXPECT_EQ(Run({"status"}, &text), 2);
}

// What scripts and CI read: one JSON value on standard output.
TEST_F(StatusCommand, VerifyAndVersionAnswerInJson) {
  Publish();
  const std::string deps = dir_.file("deps");
  fs::create_directories(PathFromUtf8(deps));
  // The contents are made up, as verify looks for these five names, their signatures and their
  // listing. Without them it would report missing files and exit with 1.
  for (const char* name : {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"}) {
    WriteFile(ServerFile(deps, name), std::string("bytes of ") + name);
  }
  ASSERT_EQ(Run({"deps", "-s", key_, "--server", server_, deps, "--channel", "producao"}), 0);
  std::string out;
  const std::string pub = dir_.file("k.pub");
  ASSERT_EQ(Run({"verify", "-p", pub, "--server", server_, "--json"}, &out), 0) << out;
  // rfind with position 0 finds the text only at the very start, so nothing may be printed before
  // the JSON object.
  EXPECT_EQ(out.rfind("{\"server\": ", 0), 0u) << out;
  EXPECT_NE(out.find("\"verifies\": true, \"archives\": 2, \"problems\": [], \"warnings\": []}\n"),
            std::string::npos)
      << out;
  const std::string archive = ServerFile(server_, "tarnpro/TarnPDV_1.1.0.58.zip");
  // One good file and one missing file: both get an entry in the array, and the single failure
  // sets the exit code to 1.
  ASSERT_EQ(Run({"verify", "-p", pub, "--json", archive, dir_.file("none.zip")}, &out), 1);
  EXPECT_NE(out.find("\"good\": true, \"problem\": null}"), std::string::npos) << out;
  EXPECT_NE(out.find("none.zip\", \"good\": false, \"problem\": \"no such file\"}]"),
            std::string::npos)
      << out;
  // A comment line alone is no usable signature. The archive count below stays at 2 because it
  // comes from the manifest lines, not from the archives that pass.
  WriteFile(ServerFile(server_, "tarnpro/TarnPDV_1.1.0.58.zip.minisig"), "untrusted comment: x\n");
  ASSERT_EQ(Run({"verify", "-p", pub, "--server", server_, "--json"}, &out), 1);
  EXPECT_NE(
      out.find(
          "\"verifies\": false, \"archives\": 2, \"problems\": [\"tarnpro/TarnPDV_1.1.0.58.zip: "),
      std::string::npos)
      << out;

  // The key file stands in for something that is no executable. Its failure must not hide the
  // version read from the program before it.
  ASSERT_EQ(Run({"version", "--json", ServerFile(builds_, "TarnPDV.exe"), key_}, &out), 1);
  EXPECT_NE(out.find("TarnPDV.exe\", \"version\": \"1.1.0.58\", \"problem\": null}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("k.key\", \"version\": null, \"problem\": \""), std::string::npos) << out;
}

}  // namespace
}  // namespace tarnpro::publish
