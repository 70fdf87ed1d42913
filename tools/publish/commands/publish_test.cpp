/*
 * Drives the publisher through RunPublish inside the test process, on files in a temporary folder,
 * and judges it by exit code, output and the bytes left on disk. The base fixture supplies the
 * clock and the password, so serials can be computed in advance and password requests counted.
 * Derived fixtures start from a published folder, or from an old and a new build of one program.
 * Where a command must be refused, a snapshot of the server taken before it is compared with one
 * taken after. On POSIX some cases also call minisign and the built program through a shell.
 */
#include "publish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/platform.h"
#include "delta_maker.h"
#include "formats/release_file.h"
#include "formats/zip_reader.h"
#include "publish_test_support.h"
#include "release_record.h"
#include "server_layout.h"
#include "signature/signature.h"
#include "signing.h"
#include "zip_writer.h"

namespace tarnpro::publish {
namespace {

// The fixed clock of these tests in seconds since 1970, so that expected serials such as kNow + 2
// can be written down.
constexpr std::int64_t kNow = 1765843200;

std::string FixtureExe(const std::string& set, const std::string& name) {
  return test_support::FixtureProgram(set + "/" + name);
}

// Every file below the folder with its bytes, to see that nothing changed.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // The map is sorted by path, so two snapshots compare equal whatever order the directory is
  // walked in. Folders are entered with a marker, so a new empty folder shows as a difference too.
  // Modification times are not recorded. The folder must exist, or the iterator throws.
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(PathFromUtf8(folder))) {
    const std::string path = Utf8FromPath(item.path());
    files[path] = item.is_regular_file() ? ReadFile(path) : "<folder>";
  }
  return files;
}

// Puts back the bytes of every file of a snapshot: what a case damaged.
void Restore(const std::map<std::string, std::string>& snapshot) {
  // Files added after the snapshot stay where they are, and folders are not made again, so this
  // undoes edits and deletions of files but not additions.
  for (const auto& [path, bytes] : snapshot) {
    if (bytes != "<folder>") WriteFile(path, bytes);
  }
}

// What one run gave: its exit code and the full text of both streams.
struct Outcome {
  int code = 0;
  std::string out;
  std::string err;
};

// GoogleTest makes a new object for each test, so every test starts with its own folder, the clock
// at kNow and no password.
class PublishTest : public ::testing::Test {
 protected:
  // Streams are new for each call, while the two functions read the fixture's members when they
  // are called. A test can therefore change password_ or now_ between two runs. The prompt and the
  // confirm flag are ignored: one request gives one answer, without a second question.
  Outcome Run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const Context context{out, err,
                          [this](const std::string&, bool) {
                            // Counted before the check, so a request that ends in an error counts
                            // as well.
                            ++password_requests_;
                            if (!password_) throw Error("No password");
                            return *password_;
                          },
                          [this] { return now_; }};
    const int code = RunPublish(args, context);
    return {code, out.str(), err.str()};
  }

  // A plain key pair in the test folder.
  void MakeKeys() { ASSERT_EQ(Run({"keygen", "-W", "-p", pub_, "-s", sec_}).code, 0); }

  // Copies fixture executables into the folder of new builds.
  void PutBuild(const std::string& set, const std::string& fixture, const std::string& as) {
    // The copy is written anew, so it is dated now rather than like the fixture. That date goes
    // into the archive, so the same build put twice can give archives with different bytes.
    fs::create_directories(PathFromUtf8(builds_));
    WriteFile(ServerFile(builds_, as), ReadFile(FixtureExe(set, fixture)));
  }

  // Reads server_ at the time of the call, so a test that points server_ elsewhere moves all later
  // lookups with it.
  std::string ServerPath(const std::string& relative) const {
    return ServerFile(server_, relative);
  }

  // Checks against pub_ and the name without folders: "tarnpro/release.txt" must be signed as
  // "release.txt". A missing signature file gives false instead of an error from reading it.
  bool SignedUnderItsName(const std::string& relative) const {
    const std::string file = ServerPath(relative);
    if (!FileExists(file + ".minisig")) return false;
    const std::string name = NamePart(relative);
    return VerifyFileSignature(file, ReadFile(file + ".minisig"), ReadFile(pub_), name);
  }

  // Expects exactly 1, so a command line mistake (2) does not pass for a failure of the work. The
  // single line end proves that the message is one finished line. These are EXPECT checks, so the
  // calling test goes on after a mismatch.
  void ExpectOneLineFailure(const Outcome& outcome, const std::string& fragment) {
    EXPECT_EQ(outcome.code, 1) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_NE(outcome.err.find(fragment), std::string::npos) << outcome.err;
  }

  // Must stay the first member: the paths below are initialized from it in order of declaration.
  // Its name has letters outside ASCII, so the paths made from it go through the commands as
  // UTF-8.
  TempDir dir_{"publicação"};
  std::string pub_ = dir_.file("chave.pub");
  std::string sec_ = dir_.file("chave.key");
  std::string server_ = dir_.file("downloads");
  std::string builds_ = dir_.file("builds");
  // No value makes a password request throw; an empty string is an answer that happens to be
  // empty. The keygen test needs both cases.
  std::optional<std::string> password_;
  int password_requests_ = 0;
  std::int64_t now_ = kNow;
};

TEST_F(PublishTest, EveryCommandHasHelpAndBadCommandLinesExitWithTwo) {
  for (const char* name : {"keygen", "sign", "verify", "version", "release", "deps", "rollout",
                           "halt", "rotate", "retire", "background"}) {
    const Outcome help = Run({name, "--help"});
    EXPECT_EQ(help.code, 0) << name;
    // rfind with position 0 can match at the start only, so this asks whether the help begins with
    // the usage line of its own command.
    EXPECT_EQ(help.out.rfind(std::string("Usage: tarnpro-publish ") + name, 0), 0u) << help.out;
  }
  EXPECT_EQ(Run({"--help"}).code, 0);
  // In order: no command, an unknown command, an unknown option, release without --server, and an
  // option without its value.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"publish"}, {"sign", "-x", "f"}, {"release", "-s", "k", "b"}, {"keygen", "-p"}}) {
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_LE(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  }
}

TEST_F(PublishTest, ReleaseWritesSignedArchivesAndKeepsOtherManifestLines) {
  MakeKeys();
  fs::create_directories(PathFromUtf8(ServerPath("tarnpro")));
  // The old manifest has bare line feeds and a fifth line, to show what a release does with a file
  // of another shape.
  WriteFile(ServerPath("tarnpro/versao.txt"), "1.1.0.50\n1.1.0.50\n1.1.0.55\n1.0.0.10\nextra\n");
  PutBuild("new", "TarnProSis.exe", "TarnProSis.exe");
  PutBuild("new", "TarnPro.exe", "TarnPro.exe");
  // The file clock may count from another epoch than the system clock, so the time has to be
  // converted before it can be set on a file.
  const auto stamp =
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(kNow)));
  fs::last_write_time(PathFromUtf8(ServerFile(builds_, "TarnPro.exe")), stamp);

  const Outcome outcome =
      Run({"release", "-s", sec_, "--server", server_, builds_, "--channel", "producao"});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  // The lines stand for TarnProSis, TarnPDV, TarnPro and QuovaBackUp. The first and third take the
  // new versions (50 becomes 61, 55 becomes 56), the second and fourth keep theirs, "extra" is
  // gone and the line ends are now CR LF.
  EXPECT_EQ(ReadFile(ServerPath("tarnpro/versao.txt")),
            "1.1.0.61\r\n1.1.0.50\r\n1.1.0.56\r\n1.0.0.10\r\n");
  // For both programs the archive must be signed under its own name, hold exactly one member, and
  // unpack to the bytes of the build.
  for (const auto& [entry, version] :
       {std::pair<std::string, std::string>{"TarnProSis", "1.1.0.61"}, {"TarnPro", "1.1.0.56"}}) {
    const std::string archive = "tarnpro/" + entry + "_" + version + ".zip";
    EXPECT_TRUE(SignedUnderItsName(archive)) << archive;
    const std::vector<ZipEntryInfo> members = ListZipEntries(ServerPath(archive));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, entry + ".exe");
    ExtractZip(ServerPath(archive), dir_.file("unpacked"));
    EXPECT_EQ(ReadFile(ServerFile(dir_.file("unpacked"), entry + ".exe")),
              ReadFile(ServerFile(builds_, entry + ".exe")));
  }
  // The executable's modification time is the archive member's DOS time.
  const std::string zip = ReadFile(ServerPath("tarnpro/TarnPro_1.1.0.56.zip"));
  std::uint32_t dos = 0;
  // In a zip's first local header, bytes 10 to 13 hold the time and then the date, low byte first.
  // Reading from byte 13 down puts them together: 01 02 03 04 would give 0x04030201. The cast
  // keeps bytes above 0x7F from being extended with their sign.
  for (int i = 3; i >= 0; --i) dos = (dos << 8) | static_cast<unsigned char>(zip[10 + i]);
  EXPECT_EQ(dos, DosDateTime(kNow));
  // No TarnPDV build was put in the folder, so its line was kept and no archive may appear for it.
  EXPECT_FALSE(FileExists(ServerPath("tarnpro/TarnPDV_1.1.0.58.zip")));
}

TEST_F(PublishTest, OlderOrEqualVersionsNeedForce) {
  MakeKeys();
  fs::create_directories(PathFromUtf8(server_));
  PutBuild("new", "TarnPDV.exe", "TarnPDV.exe");
  ASSERT_EQ(
      Run({"release", "-s", sec_, "--server", server_, builds_, "--channel", "producao"}).code, 0);
  // A first release of one program still writes four lines; the three programs without a build get
  // empty ones.
  EXPECT_EQ(ReadFile(ServerPath("tarnpro/versao.txt")), "\r\n1.1.0.58\r\n\r\n\r\n");
  const auto before = Snapshot(server_);

  // The same version again, then an older one.
  ExpectOneLineFailure(Run({"release", "-s", sec_, "--server", server_, builds_}), "not newer");
  // Takes the place of the newer build under the same file name, so the folder now offers the
  // older one alone.
  PutBuild("old", "TarnPDV.exe", "TarnPDV.exe");
  ExpectOneLineFailure(Run({"release", "-s", sec_, "--server", server_, builds_}), "--force");
  // One comparison covers both refusals, because the snapshot was taken before the first of them.
  EXPECT_EQ(Snapshot(server_), before);

  ASSERT_EQ(Run({"release", "-s", sec_, "--server", server_, builds_, "--force"}).code, 0);
  EXPECT_EQ(ReadFile(ServerPath("tarnpro/versao.txt")), "\r\n1.1.0.50\r\n\r\n\r\n");
  EXPECT_TRUE(SignedUnderItsName("tarnpro/TarnPDV_1.1.0.50.zip"));
}

// The cases run in order on one builds folder, and each starts from what the ones before it left
// there: first no folder, then one without a suite program, then unfit executables that the
// following case deletes, and from "secret key missing" on a good TarnPro build. Moving or
// dropping a case changes what the later ones meet.
TEST_F(PublishTest, FailuresAreOneLineAndLeaveTheServerAsItWas) {
  MakeKeys();
  fs::create_directories(PathFromUtf8(server_));
  WriteFile(ServerPath("marker.txt"), "unchanged");
  const std::string encrypted = dir_.file("encrypted.key");
  // Made directly with kCheapLimits instead of through keygen, whose full scrypt cost would slow
  // the test by seconds.
  WriteFile(encrypted, SecretKeyFileText(GenerateKey(), std::string("certa"), kCheapLimits));

  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<std::string> args;
    const char* fragment;
  };
  const std::vector<Case> cases = {
      {"builds folder missing",
       [] {},
       {"release", "-s", sec_, "--server", server_, builds_},
       "not found"},
      {"no suite executable",
       [&] {
         fs::create_directories(PathFromUtf8(builds_));
         WriteFile(ServerFile(builds_, "other.exe"), "x");
       },
       {"release", "-s", sec_, "--server", server_, builds_},
       "No new builds"},
      {"executable without version",
       [&] { PutBuild("special", "noversion.exe", "TarnPDV.exe"); },
       {"release", "-s", sec_, "--server", server_, builds_},
       "no version"},
      {"version text unfit for a file name",
       [&] {
         DeleteFileIfPresent(ServerFile(builds_, "TarnPDV.exe"));
         PutBuild("special", "commas.exe", "TarnPro.exe");
       },
       {"release", "-s", sec_, "--server", server_, builds_},
       "cannot name an archive"},
      {"secret key missing",
       [&] {
         DeleteFileIfPresent(ServerFile(builds_, "TarnPro.exe"));
         PutBuild("new", "TarnPro.exe", "TarnPro.exe");
       },
       {"release", "-s", dir_.file("absent.key"), "--server", server_, builds_},
       "absent.key"},
      {"wrong password",
       [&] { password_ = "errada"; },
       {"release", "-s", encrypted, "--server", server_, builds_},
       "Wrong password"},
      {"target folder not writable",
       [&] { WriteFile(ServerPath("tarnpro"), "a file where the folder belongs"); },
       {"release", "-s", sec_, "--server", server_, builds_},
       "tarnpro"},
  };
  for (const Case& c : cases) {
    c.setup();
    // Taken after the setup, because the last case changes the server folder itself and that
    // change must not count as the command's.
    const auto before = Snapshot(server_);
    const Outcome outcome = Run(c.args);
    SCOPED_TRACE(c.name);
    ExpectOneLineFailure(outcome, c.fragment);
    EXPECT_EQ(Snapshot(server_), before);
    EXPECT_EQ(outcome.err.find("errada"), std::string::npos);  // never echo a password
  }
}

// Two builds are published together and one of them cannot be placed. Equal snapshots then show
// that nothing of the other one, nor a changed manifest, stays behind.
TEST_F(PublishTest, AFailureHalfwayRemovesTheArchivesAlreadyWritten) {
  MakeKeys();
  fs::create_directories(PathFromUtf8(ServerPath("tarnpro")));
  // Version 1 on each line makes both builds newer, so the version check does not stop the command
  // first.
  WriteFile(ServerPath("tarnpro/versao.txt"), "1\r\n1\r\n1\r\n1\r\n");
  PutBuild("new", "TarnProSis.exe", "TarnProSis.exe");
  PutBuild("new", "TarnPro.exe", "TarnPro.exe");
  // A folder stands where the second archive goes.
  fs::create_directories(PathFromUtf8(ServerPath("tarnpro/TarnPro_1.1.0.56.zip")));
  const auto before = Snapshot(server_);
  ExpectOneLineFailure(
      Run({"release", "-s", sec_, "--server", server_, builds_, "--channel", "producao"}),
      "TarnPro_1.1.0.56.zip");
  EXPECT_EQ(Snapshot(server_), before);
}

// A file already at the new archive's name: a published archive keeps its
// bytes; anything else says what it is and what to do, and nothing changes.
TEST_F(PublishTest, AFileAtTheArchivesNameSaysWhatItIs) {
  // The name that the "new" build of TarnPDV gets, so whatever a case puts here is in the way of
  // the release.
  const std::string archive = "tarnpro/TarnPDV_1.1.0.58.zip";
  struct Case {
    const char* label;
    std::function<void()> place;
    const char* fragment;
  };
  const std::vector<Case> cases = {
      {"copied in without a signature", [&] { WriteFile(ServerPath(archive), "PK not ours"); },
       "is in the folder but has no signature, so it is no published archive: move it away"},
      {"signed by a key the folder does not trust",
       [&] {
         // A second key pair, unknown to the server folder, gives a signature that is well made
         // but comes from the wrong key.
         const std::string other_pub = dir_.file("outra.pub");
         const std::string other_sec = dir_.file("outra.key");
         ASSERT_EQ(Run({"keygen", "-W", "-f", "-p", other_pub, "-s", other_sec}).code, 0);
         WriteFile(ServerPath(archive), "PK someone else's");
         ASSERT_EQ(Run({"sign", "-s", other_sec, ServerPath(archive)}).code, 0);
       },
       "is in the folder but no key this folder trusts signed it (signed by another key (made with "
       "key "},
      {"damaged since it was published",
       [&] {
         // The order matters: the first bytes are signed and then changed, so the signature is
         // from the right key but no longer fits the file.
         WriteFile(ServerPath(archive), "PK the published bytes");
         ASSERT_EQ(Run({"sign", "-s", sec_, ServerPath(archive)}).code, 0);
         WriteFile(ServerPath(archive), "PK the published bytes, damaged");
       },
       "does not match its signature (damaged since it was published): put back"},
      {"published with other bytes",
       [&] {
         // File and signature agree and the key is the right one; the release must still refuse,
         // because these are not the bytes it would write.
         WriteFile(ServerPath(archive), "PK another build of the same version");
         ASSERT_EQ(Run({"sign", "-s", sec_, ServerPath(archive)}).code, 0);
       },
       "is already published with other bytes; a signed archive is never replaced"},
  };
  MakeKeys();
  PutBuild("new", "TarnPDV.exe", "TarnPDV.exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The server folder is made anew, so a file or signature left by one case cannot decide the
    // next.
    fs::remove_all(PathFromUtf8(server_));
    fs::create_directories(PathFromUtf8(ServerPath("tarnpro")));
    c.place();
    const auto before = Snapshot(server_);
    // The expected text begins with the full path of the file in the way, so the message has to
    // name it and not just describe it.
    ExpectOneLineFailure(
        Run({"release", "-s", sec_, "--server", server_, builds_, "--channel", "producao"}),
        std::string(ServerPath(archive)) + " " + c.fragment);
    EXPECT_EQ(Snapshot(server_), before);
  }
}

// A first publication goes only where the publisher meant it: an update
// folder (named downloads, empty, or already publishing), and with its
// channel named. A refusal writes nothing, not even the staging area.
TEST_F(PublishTest, AFirstPublicationGoesOnlyToAFolderMeantForIt) {
  MakeKeys();
  PutBuild("new", "TarnPDV.exe", "TarnPDV.exe");
  const std::string deps = dir_.file("deps");
  fs::create_directories(PathFromUtf8(deps));
  // The contents are just the names: deps asks that the five files exist, not that they are real
  // programs.
  for (const char* name : {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"}) {
    WriteFile(ServerFile(deps, name), name);
  }
  // One first publication: the folder and what lies in it beforehand, the command with its
  // channel, and either the expected refusal or nullptr when it must succeed.
  struct Case {
    const char* name;
    const char* folder;                // below the case's own folder
    std::vector<const char*> files;    // put there first ("x/" a folder)
    const char* command;               // release or deps
    std::vector<std::string> channel;  // the channel option, if any
    const char* refusal;               // nullptr: published
  };
  const std::vector<std::string> producao = {"--channel", "producao"};
  const std::vector<Case> cases = {
      {"the web root above downloads/",
       "www",
       {"index.html", "downloads/"},
       "release",
       producao,
       "(it holds downloads/: name that one)"},
      {"a folder of other files",
       "updates",
       {"notes.txt"},
       "release",
       producao,
       "does not look like the folder the web server offers as /downloads/"},
      {"the same with deps",
       "updates",
       {"notes.txt"},
       "deps",
       producao,
       "holds other files but no publication"},
      {"an empty folder", "updates", {}, "release", producao, nullptr},
      {"downloads with other files", "downloads", {"index.html"}, "release", producao, nullptr},
      {"downloads named with a trailing separator",
       "downloads/",
       {"index.html"},
       "deps",
       producao,
       nullptr},
      {"a folder of older tools' publication",
       "updates",
       {"tarnpro/"},
       "release",
       producao,
       nullptr},
      {"a new folder without a channel", "downloads", {}, "release", {}, "--channel NAME"},
      {"deps on a new folder without a channel", "downloads", {}, "deps", {}, "--channel NAME"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A root of its own for each case. Snapshots cover this root rather than the folder inside it,
    // so a refused command that wrote beside the folder would be noticed too.
    const std::string root = dir_.file("case-" + std::to_string(++number));
    const std::string folder = root + "/" + c.folder;
    fs::create_directories(PathFromUtf8(folder));
    // The names are plain C strings; copying each into a std::string gives ends_with and makes the
    // trailing slash easy to test.
    for (const std::string file : c.files) {
      if (file.ends_with('/')) {
        fs::create_directories(PathFromUtf8(ServerFile(folder, file)));
      } else {
        WriteFile(ServerFile(folder, file), "not the publisher's");
      }
    }
    const auto before = Snapshot(root);
    // Both commands take the same arguments here, apart from the last one: deps gets the folder of
    // the five files, release the folder of builds.
    std::vector<std::string> args = {c.command, "-s",
                                     sec_,      "--server",
                                     folder,    std::string(c.command) == "deps" ? deps : builds_};
    args.insert(args.end(), c.channel.begin(), c.channel.end());
    const Outcome outcome = Run(args);
    // Without a refusal text the case must publish, and the release file in the folder is taken as
    // the proof.
    if (c.refusal) {
      ExpectOneLineFailure(outcome, c.refusal);
      EXPECT_EQ(Snapshot(root), before);
    } else {
      EXPECT_EQ(outcome.code, 0) << outcome.err;
      EXPECT_TRUE(FileExists(ServerFile(folder, "tarnpro/release.txt")));
    }
  }
}

TEST_F(PublishTest, DepsPlacesAndSignsTheFiveFilesAndVerifyChecksTheWholeServer) {
  MakeKeys();
  const std::string files = dir_.file("deps");
  fs::create_directories(PathFromUtf8(files));
  // The fifth file, sqlite3.def, is held back on purpose for the refusal that follows.
  for (const char* name : {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll"}) {
    WriteFile(ServerFile(files, name), std::string("binary of ") + name);
  }
  fs::create_directories(PathFromUtf8(server_));
  const auto empty = Snapshot(server_);
  // No channel is named and yet the message is about the missing file: deps looks for its files
  // before it asks which channel to sign for.
  ExpectOneLineFailure(Run({"deps", "-s", sec_, "--server", server_, files}), "sqlite3.def");
  EXPECT_EQ(Snapshot(server_), empty);
  WriteFile(ServerFile(files, "sqlite3.def"), "EXPORTS\r\n");
  ASSERT_EQ(Run({"deps", "-s", sec_, "--server", server_, files, "--channel", "producao"}).code, 0);
  for (const char* path : {"firebird/win64/gbak.exe", "firebird/win64/gfix.exe",
                           "firebird/win64/fbclient.dll", "sqlite/win64/sqlite3.dll"}) {
    EXPECT_TRUE(SignedUnderItsName(path)) << path;
  }
  // The .def file is compared by its bytes, since deps places it without a signature.
  EXPECT_EQ(ReadFile(ServerPath("sqlite/win64/sqlite3.def")), "EXPORTS\r\n");

  // Without a manifest the server is incomplete.
  Outcome check = Run({"verify", "-p", pub_, "--server", server_});
  EXPECT_EQ(check.code, 1);
  // The dependency files alone are not a complete server, so verify must point at the manifest
  // that no release has written yet.
  EXPECT_NE(check.err.find("tarnpro/versao.txt: missing"), std::string::npos) << check.err;

  PutBuild("new", "QuovaBackUp.exe", "QuovaBackUp.exe");
  // Needs no --channel, because deps has already named it for this folder.
  ASSERT_EQ(Run({"release", "-s", sec_, "--server", server_, builds_}).code, 0);
  check = Run({"verify", "-p", pub_, "--server", server_});
  EXPECT_EQ(check.code, 0) << check.err;

  // A library signed as another file, and an archive without signature.
  WriteFile(ServerPath("firebird/win64/gfix.exe.minisig"),
            ReadFile(ServerPath("firebird/win64/gbak.exe.minisig")));
  // A second fault beside the exchanged signature. Both messages are looked for in the output of
  // one run, so verify has to go on after the first fault.
  DeleteFileIfPresent(ServerPath("tarnpro/QuovaBackUp_1.0.0.12.zip.minisig"));
  check = Run({"verify", "-p", pub_, "--server", server_});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.err.find("gfix.exe: the signature was made for \"gbak.exe\""), std::string::npos)
      << check.err;
  EXPECT_NE(check.err.find("QuovaBackUp_1.0.0.12.zip: no signature"), std::string::npos)
      << check.err;
}

TEST_F(PublishTest, SignAndVerifyFiles) {
  MakeKeys();
  const std::string a = dir_.file("a.exe");
  const std::string b = dir_.file("b.dll");
  WriteFile(a, "program");
  WriteFile(b, "library");
  // A missing file stops the command before any signature is written.
  ExpectOneLineFailure(Run({"sign", "-s", sec_, a, dir_.file("absent.exe")}), "absent.exe");
  EXPECT_FALSE(FileExists(a + ".minisig"));

  ASSERT_EQ(Run({"sign", "-s", sec_, a, b}).code, 0);
  const Outcome good = Run({"verify", "-p", pub_, a, b});
  EXPECT_EQ(good.code, 0) << good.err;
  // The whole output is compared, so the order of the lines must follow the order of the operands.
  EXPECT_EQ(good.out, a + ": good signature\n" + b + ": good signature\n");
  // One file is altered under its signature and the other loses its signature; a single verify has
  // to report both.
  WriteFile(b, "library, altered");
  DeleteFileIfPresent(a + ".minisig");
  const Outcome bad = Run({"verify", "-p", pub_, a, b});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find(a + ": no signature"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find(b + ": bad signature"), std::string::npos) << bad.err;
}

// Goes through three runs on the same two files: refused because they exist, refused with -f for
// an empty password, and accepted with a real one. The secret key must be unchanged after both
// refusals.
TEST_F(PublishTest, KeygenProtectsExistingKeysAndEncryptsWithThePassword) {
  MakeKeys();
  const std::string first_key = ReadFile(sec_);
  ExpectOneLineFailure(Run({"keygen", "-W", "-p", pub_, "-s", sec_}), "already exists");
  EXPECT_EQ(ReadFile(sec_), first_key);

  // An answer that is empty, unlike no value, which would fail as "No password" before keygen
  // could judge it.
  password_ = "";
  ExpectOneLineFailure(Run({"keygen", "-f", "-p", pub_, "-s", sec_}), "empty password");
  EXPECT_EQ(ReadFile(sec_), first_key);

  // minisign's own scrypt cost: this takes a few seconds.
  password_ = "segredo";
  ASSERT_EQ(Run({"keygen", "-f", "-p", pub_, "-s", sec_}).code, 0);
  EXPECT_TRUE(SecretKeyIsEncrypted(ReadFile(sec_)));
  // The password itself must not stand in the key file in plain text.
  EXPECT_EQ(ReadFile(sec_).find("segredo"), std::string::npos);
#if TARNPRO_POSIX
  // The whole permission set is compared, so a right for the group or for others would fail here
  // as well.
  EXPECT_EQ(fs::status(PathFromUtf8(sec_)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  const std::string file = dir_.file("f.zip");
  WriteFile(file, "zip");
  // Set back because keygen asked too. Signing with an encrypted key must then ask exactly once.
  password_requests_ = 0;
  ASSERT_EQ(Run({"sign", "-s", sec_, file}).code, 0);
  EXPECT_EQ(password_requests_, 1);
  EXPECT_EQ(Run({"verify", "-p", pub_, file}).code, 0);
}

// A single file gives the bare version text. With several, each line starts with the path, and a
// file without a version does not keep the others from being printed; it turns the exit code to 1
// and gets its message on the error stream.
TEST_F(PublishTest, VersionPrintsTheTextsTheLauncherReads) {
  const Outcome one = Run({"version", FixtureExe("new", "TarnPro.exe")});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(one.out, "1.1.0.56\n");
  const Outcome several =
      Run({"version", FixtureExe("old", "TarnPDV.exe"), FixtureExe("special", "noversion.exe")});
  EXPECT_EQ(several.code, 1);
  EXPECT_EQ(several.out, FixtureExe("old", "TarnPDV.exe") + ": 1.1.0.50\n");
  EXPECT_NE(several.err.find("noversion.exe: "), std::string::npos) << several.err;
}

#if TARNPRO_POSIX
// Runs a shell command in the folder; true when it exits with 0.
bool Shell(const std::string& folder, const std::string& command) {
  // The folder stands in single quotes for the shell, so its name must not hold one. Because of
  // &&, a failed cd gives false as well. Output is thrown away; only the exit status counts.
  return std::system(("cd '" + folder + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Interplay with the minisign tool, both ways, with and without password.
TEST_F(PublishTest, MinisignUsesOurKeysAndWeUseItsKeys) {
  // Needs the minisign program on the search path; without it the first ASSERT_TRUE ends the test.
  const std::string& d = dir_.path();
  WriteFile(dir_.file("data.zip"), std::string(100000, 'x') + "end");

  MakeKeys();
  // Their tool signs with our plain key and our verify reads the result. The steps below do the
  // same with an encrypted key, and then the other way round with keys that minisign made.
  ASSERT_TRUE(Shell(d, "minisign -S -W -s chave.key -m data.zip"));
  EXPECT_EQ(Run({"verify", "-p", pub_, dir_.file("data.zip")}).code, 0);

  password_ = "senha do teste";
  ASSERT_EQ(Run({"keygen", "-f", "-p", pub_, "-s", sec_}).code, 0);
  // minisign reads the password from the pipe; it must be the one that keygen was given through
  // password_.
  ASSERT_TRUE(Shell(d, "echo 'senha do teste' | minisign -S -s chave.key -m data.zip"));
  EXPECT_TRUE(Shell(d, "minisign -V -p chave.pub -m data.zip"));
  EXPECT_EQ(Run({"verify", "-p", pub_, dir_.file("data.zip")}).code, 0);

  ASSERT_TRUE(Shell(d, "minisign -G -W -f -p m.pub -s m.key"));
  ASSERT_EQ(Run({"sign", "-s", dir_.file("m.key"), dir_.file("data.zip")}).code, 0);
  EXPECT_TRUE(Shell(d, "minisign -Vm data.zip -p m.pub"));

  // The password is written twice, since minisign asks for it again when it makes a key.
  ASSERT_TRUE(Shell(d, "printf 'outra senha\\noutra senha\\n' | minisign -G -f -p e.pub -s e.key"));
  // A wrong password is tried first on the foreign key, so the success after it shows that the
  // password is really checked.
  password_ = "senha errada";
  ExpectOneLineFailure(Run({"sign", "-s", dir_.file("e.key"), dir_.file("data.zip")}),
                       "Wrong password");
  password_ = "outra senha";
  ASSERT_EQ(Run({"sign", "-s", dir_.file("e.key"), dir_.file("data.zip")}).code, 0);
  EXPECT_TRUE(Shell(d, "minisign -Vm data.zip -p e.pub"));
  WriteFile(dir_.file("data.zip"), "altered");
  // The counterpart to the checks above: the tool does say no to altered data, so its earlier yes
  // means something.
  EXPECT_FALSE(Shell(d, "minisign -Vm data.zip -p e.pub"));
}

// The program itself: exit codes, and the password from the environment or
// a pipe.
TEST_F(PublishTest, ProgramTakesThePasswordFromEnvironmentOrStandardInput) {
  // The folder of the built programs comes from the environment. This case starts the real
  // executable, while the others call RunPublish in the test process.
  const char* binary = std::getenv("TARNPRO_BINARY_DIR");
  ASSERT_NE(binary, nullptr);
  const std::string program = std::string(binary) + "/tools/publish/tarnpro-publish";
  // Written with the cheap limits, because the program has to derive the key anew in the runs
  // below.
  WriteFile(sec_, SecretKeyFileText(GenerateKey(), std::string("pw 1"), kCheapLimits));
  WriteFile(dir_.file("f.exe"), "exe");
  const std::string sign = "'" + program + "' sign -s chave.key f.exe";
  const std::string& d = dir_.path();
  // Standard input is empty here, so the password can only have come from the environment
  // variable.
  EXPECT_TRUE(Shell(d, "TARNPRO_PUBLISH_PASSWORD='pw 1' " + sign + " </dev/null"));
  // The variable is unset first, so that one inherited from the caller's environment cannot stand
  // in for the pipe.
  EXPECT_TRUE(Shell(d, "unset TARNPRO_PUBLISH_PASSWORD; echo 'pw 1' | " + sign));
  EXPECT_FALSE(Shell(d, "unset TARNPRO_PUBLISH_PASSWORD; echo 'pw 2' | " + sign));
  EXPECT_FALSE(Shell(d, "unset TARNPRO_PUBLISH_PASSWORD; " + sign + " </dev/null"));
  // On POSIX, system returns a wait status with the exit code in its second byte: exit code 2
  // arrives as 512, and 512 >> 8 is 2.
  EXPECT_EQ(std::system(("'" + program + "' nonsense 2>/dev/null").c_str()) >> 8, 2);
}
#endif

// Publishes one build twice without trouble, then the same executable with another date, which
// must be refused.
TEST_F(PublishTest, PublishedArchivesAreNeverReplacedByOtherBytes) {
  MakeKeys();
  fs::create_directories(PathFromUtf8(server_));
  PutBuild("new", "TarnPDV.exe", "TarnPDV.exe");
  // --force takes the version check out of the way, so that the refusal below comes from comparing
  // the archives.
  const std::vector<std::string> force = {"release", "-s",      sec_,        "--server", server_,
                                          builds_,   "--force", "--channel", "producao"};
  ASSERT_EQ(Run(force).code, 0);
  // The same bytes again are harmless.
  ASSERT_EQ(Run(force).code, 0);
  const auto before = Snapshot(server_);

  // A rebuild under the published version: other bytes, same name.
  const auto stamp =
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(kNow)));
  // Only the date of the executable changes. It is stored in the archive, so that alone makes the
  // archive's bytes differ from the published ones.
  fs::last_write_time(PathFromUtf8(ServerFile(builds_, "TarnPDV.exe")), stamp);
  ExpectOneLineFailure(Run(force), "raise the version");
  EXPECT_EQ(Snapshot(server_), before);
}

// Tries both orders of two spellings while no key exists, so the paths themselves have to be
// compared. The last part repeats it with existing keys and -f, where the check for existing files
// is skipped.
TEST_F(PublishTest, KeygenRefusesOneFileUnderTwoNames) {
  fs::create_directories(PathFromUtf8(dir_.file("sub")));
  const std::string key = dir_.file("k");
  const std::string dotted = JoinPath(dir_.file("."), "k");
  // Climbs out of "sub" again and so names the same file as key. The folder was made above, so
  // that the step back has something to resolve.
  const std::string climbing = JoinPath(JoinPath(dir_.file("sub"), ".."), "k");
  const std::pair<std::string, std::string> pairs[] = {
      {key, dotted}, {dotted, key}, {key, climbing}, {climbing, dotted}};
  for (const auto& [public_path, secret_path] : pairs) {
    SCOPED_TRACE(public_path + " / " + secret_path);
    const Outcome outcome = Run({"keygen", "-W", "-p", public_path, "-s", secret_path});
    EXPECT_NE(outcome.code, 0);
    EXPECT_NE(outcome.err.find("two different files"), std::string::npos) << outcome.err;
    // Refused before anything is written: not even the secret key is there.
    EXPECT_FALSE(FileExists(key));
  }
  // Keys that exist, replaced with -f under another spelling of one of them.
  MakeKeys();
  const std::string secret = ReadFile(sec_);
  // Another name for the secret key, given as the public one. If it were accepted, -f would let
  // the public key overwrite the secret.
  const std::string other_spelling = JoinPath(JoinPath(dir_.file("sub"), ".."), "chave.key");
  const Outcome outcome = Run({"keygen", "-W", "-f", "-p", other_spelling, "-s", sec_});
  EXPECT_NE(outcome.code, 0);
  EXPECT_EQ(ReadFile(sec_), secret);
}

// --- The release file ---------------------------------------------------------

class ReleaseFileTest : public PublishTest {
 protected:
  void PublishDepsAndBuilds() {
    if (!FileExists(sec_)) MakeKeys();
    const std::string files = dir_.file("deps");
    fs::create_directories(PathFromUtf8(files));
    for (const char* name :
         {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"}) {
      WriteFile(ServerFile(files, name), std::string("bytes of ") + name);
    }
    fs::create_directories(PathFromUtf8(server_));
    ASSERT_EQ(Run({"deps", "-s", sec_, "--server", server_, files, "--channel", "producao"}).code,
              0);
    PutBuild("new", "TarnPDV.exe", "TarnPDV.exe");
    const Outcome release =
        Run({"release", "-s", sec_, "--server", server_, builds_, "--rollout", "25"});
    ASSERT_EQ(release.code, 0) << release.err;
  }
  // Reads and parses the file on each call, so it shows what the last command left, not an earlier
  // state.
  ReleaseFile Served() const { return ParseRelease(ReadFile(ServerPath("tarnpro/release.txt"))); }
  // The second line of a public key file, without its line end: from "comment\nABC\n" it gives
  // "ABC". The release file lists keys in this form.
  std::string KeyLine(const std::string& pub) const {
    const std::string text = ReadFile(pub);
    const std::size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
  }
};

TEST_F(ReleaseFileTest, ListsWhatTheServerServesSignedAndWithTheRollout) {
  PublishDepsAndBuilds();
  const ReleaseFile release = Served();
  EXPECT_TRUE(SignedUnderItsName("tarnpro/release.txt"));
  // deps wrote kNow; the release file that listed both manifests while the
  // new one was placed took kNow + 1.
  EXPECT_EQ(release.serial, kNow + 2);
  // The time of publication stays that of the clock, while the serial has moved ahead of it.
  EXPECT_EQ(release.published, kNow);
  EXPECT_EQ(release.keys, std::vector<std::string>{KeyLine(pub_)});
  EXPECT_TRUE(release.next_keys.empty());
  // One file of each kind: the manifest, a signed program, and the .def file that has no signature
  // and is vouched for by this list alone.
  for (const std::string path :
       {"tarnpro/versao.txt", "firebird/win64/gbak.exe", "sqlite/win64/sqlite3.def"}) {
    const ReleaseFileEntry* listed = release.File(path);
    ASSERT_NE(listed, nullptr) << path;
    EXPECT_EQ(listed->size, static_cast<std::int64_t>(ReadFile(ServerPath(path)).size()));
  }
  ASSERT_EQ(release.rollouts.size(), 1u);
  EXPECT_EQ(release.rollouts[0].entry, "TarnPDV");
  EXPECT_EQ(release.rollouts[0].percent, 25);
  EXPECT_EQ(Run({"verify", "-p", pub_, "--server", server_}).code, 0);
}

// A build that is not newer is named and passed over, and --force, which
// republishes it on purpose, keeps what the publisher decided for the line
// it replaces: TarnPDV 1.1.0.58 stands at 25 % before each case.
TEST_F(ReleaseFileTest, BuildsNotNewerArePassedOverAndForceKeepsTheRollout) {
  // Each case publishes the listed builds over a folder where TarnPDV stands at 25 %, and then
  // looks at the manifest, at the rollout line of TarnPDV and at one phrase of the output.
  struct Case {
    const char* name;
    bool halt_first;
    std::vector<std::pair<const char*, const char*>> builds;  // fixture set, executable
    std::vector<std::string> extra;
    const char* manifest;
    const char* pdv_version;
    int pdv_percent;  // -1: halted
    const char* said;
  };
  const std::vector<Case> cases = {
      {"an unchanged build beside a newer one",
       false,
       {{"new", "TarnPDV.exe"}, {"new", "TarnProSis.exe"}},
       {},
       "1.1.0.61\r\n1.1.0.58\r\n\r\n\r\n",
       "1.1.0.58",
       25,
       "Passed over: TarnPDV 1.1.0.58 is not newer than the published 1.1.0.58"},
      {"an older build beside a newer one",
       false,
       {{"old", "TarnPDV.exe"}, {"new", "TarnPro.exe"}},
       {},
       "\r\n1.1.0.58\r\n1.1.0.56\r\n\r\n",
       "1.1.0.58",
       25,
       "Passed over: TarnPDV 1.1.0.50 is not newer"},
      {"the same build again with --force",
       false,
       {{"new", "TarnPDV.exe"}},
       {"--force"},
       "\r\n1.1.0.58\r\n\r\n\r\n",
       "1.1.0.58",
       25,
       "rollout 25 %"},
      {"an older build over a staged line",
       false,
       {{"old", "TarnPDV.exe"}},
       {"--force"},
       "\r\n1.1.0.50\r\n\r\n\r\n",
       "1.1.0.50",
       25,
       "rollout 25 %"},
      {"an older build over a halted line",
       true,
       {{"old", "TarnPDV.exe"}},
       {"--force"},
       "\r\n1.1.0.50\r\n\r\n\r\n",
       "1.1.0.50",
       -1,
       "rollout halted"},
      {"an older build with its rollout given",
       false,
       {{"old", "TarnPDV.exe"}},
       {"--force", "--rollout", "60"},
       "\r\n1.1.0.50\r\n\r\n\r\n",
       "1.1.0.50",
       60,
       "rollout 60 %"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++number;
    // Set before PublishDepsAndBuilds, because the helpers read these members when called. The
    // last part of the path stays "downloads", so the folder is accepted for a first publication
    // whatever it holds.
    server_ = dir_.file("downloads-" + std::to_string(number) + "/downloads");
    builds_ = dir_.file("builds-" + std::to_string(number));
    PublishDepsAndBuilds();
    // Saved before the builds folder is removed, since the date is needed to rebuild the same
    // archive below.
    const auto published_pdv_time =
        fs::last_write_time(PathFromUtf8(ServerFile(builds_, "TarnPDV.exe")));
    if (c.halt_first) {
      ASSERT_EQ(Run({"halt", "-s", sec_, "--server", server_, "TarnPDV"}).code, 0);
    }
    // The build published above stays as it is (its date is in the
    // archive); the others are copied in.
    const std::string published_pdv = ReadFile(ServerFile(builds_, "TarnPDV.exe"));
    fs::remove_all(PathFromUtf8(builds_));
    for (const auto& [set, exe] : c.builds) {
      // The published build comes back with its old bytes and its old date, so its archive comes
      // out unchanged. With PutBuild it would be dated now, and --force would then meet a
      // published archive with other bytes.
      if (std::string(set) == "new" && std::string(exe) == "TarnPDV.exe") {
        fs::create_directories(PathFromUtf8(builds_));
        WriteFile(ServerFile(builds_, exe), published_pdv);
        fs::last_write_time(PathFromUtf8(ServerFile(builds_, exe)), published_pdv_time);
      } else {
        PutBuild(set, exe, exe);
      }
    }
    std::vector<std::string> args = {"release", "-s", sec_, "--server", server_, builds_};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    // Goes on to the next case instead of ending the test; the checks below would read a state
    // that this case did not reach.
    if (outcome.code != 0) continue;
    EXPECT_NE(outcome.out.find(c.said), std::string::npos) << outcome.out;
    EXPECT_EQ(ReadFile(ServerPath("tarnpro/versao.txt")), c.manifest);
    const ReleaseFile release = Served();
    // Looked up by name and version, so a line left for the version before would not be found in
    // its place.
    const ReleaseRollout* pdv = release.Rollout("TarnPDV", c.pdv_version);
    ASSERT_NE(pdv, nullptr);
    EXPECT_EQ(pdv->halted, c.pdv_percent < 0);
    if (c.pdv_percent >= 0) {
      EXPECT_EQ(pdv->percent, c.pdv_percent);
    }
    EXPECT_EQ(Run({"verify", "-p", pub_, "--server", server_}).code, 0);
  }
}

// Sets the clock back a year and then forward to a day after kNow. In the first case the time is
// below the last serial, so the serial grows by 1; in the second the time is higher and becomes
// the serial itself.
TEST_F(ReleaseFileTest, TheSerialGrowsWhenTheClockGoesBack) {
  PublishDepsAndBuilds();
  const std::int64_t before = Served().serial;
  now_ = kNow - 86400 * 365;
  ASSERT_EQ(Run({"halt", "-s", sec_, "--server", server_, "TarnPDV"}).code, 0);
  EXPECT_EQ(Served().serial, before + 1);
  EXPECT_TRUE(Served().rollouts[0].halted);
  now_ = kNow + 86400;
  ASSERT_EQ(Run({"rollout", "-s", sec_, "--server", server_, "TarnPDV", "60"}).code, 0);
  EXPECT_EQ(Served().serial, kNow + 86400);
  // A new percentage also lifts the halt that the command before had set.
  EXPECT_FALSE(Served().rollouts[0].halted);
  EXPECT_EQ(Served().rollouts[0].percent, 60);
}

// The background default: none until said, then what release --background
// or the background command said last, kept by every other change; a word
// other than on or off is refused without touching the release file.
TEST_F(ReleaseFileTest, TheBackgroundDefaultIsKeptUntilChanged) {
  PublishDepsAndBuilds();
  EXPECT_EQ(Served().background, std::nullopt);
  // One command, its exit code, and the background setting the release file must hold afterwards.
  struct Step {
    std::vector<std::string> args;
    int code;
    std::optional<bool> served;
  };
  const std::vector<Step> steps = {
      {{"background", "-s", sec_, "--server", server_, "on"}, 0, true},
      {{"halt", "-s", sec_, "--server", server_, "TarnPDV"}, 0, true},
      {{"background", "-s", sec_, "--server", server_, "S"}, 2, true},
      {{"background", "-s", sec_, "--server", server_}, 2, true},
      {{"background", "-s", sec_, "--server", server_, "off"}, 0, false},
      {{"rollout", "-s", sec_, "--server", server_, "TarnPDV", "60"}, 0, false},
  };
  for (const Step& step : steps) {
    const std::int64_t serial = Served().serial;
    // Time moves on before each step, so a command that signs a new release file has a later time
    // to sign with.
    now_ += 10;
    const Outcome outcome = Run(step.args);
    EXPECT_EQ(outcome.code, step.code) << step.args[0] << ": " << outcome.err;
    EXPECT_EQ(Served().background, step.served) << step.args[0];
    // Checks both directions: the serial must grow after a success and must stay after a refusal,
    // which shows that the release file was not written again.
    EXPECT_EQ(Served().serial > serial, step.code == 0) << step.args[0];
  }
  // Looks at the raw text, with its CR LF on both sides, so that the setting is known to stand on
  // a line of its own.
  EXPECT_NE(ReadFile(ServerPath("tarnpro/release.txt")).find("\r\nbackground off\r\n"),
            std::string::npos);
  EXPECT_EQ(Run({"verify", "-p", pub_, "--server", server_}).code, 0);
  // A new release may say it at once.
  fs::remove(PathFromUtf8(ServerFile(builds_, "TarnPDV.exe")));
  // TarnPDV was removed from the builds, so this release carries one newer program and the new
  // setting together.
  PutBuild("new", "TarnProSis.exe", "TarnProSis.exe");
  const Outcome release =
      Run({"release", "-s", sec_, "--server", server_, builds_, "--background", "on"});
  ASSERT_EQ(release.code, 0) << release.err;
  EXPECT_EQ(Served().background, true);
  EXPECT_EQ(Run({"release", "-s", sec_, "--server", server_, builds_, "--background", "yes"}).code,
            2);
}

// A cache asks the server whether a file changed by its time and size. A
// rollout from 25 to 60 % changes neither size, and the served files are
// dated an hour ahead, as a command run within the same second (or a clock
// set back) leaves them: each replaced file must still come out dated after
// the one it replaced, or a shop behind a cache keeps the old one.
TEST_F(ReleaseFileTest, AReplacedFileIsDatedAfterTheOneItReplaces) {
  PublishDepsAndBuilds();
  // Cut to whole seconds, so that a file system or a copy that drops fractions does not disturb
  // the comparison at the end.
  const auto ahead = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) +
                     std::chrono::hours(1);
  const std::vector<std::string> replaced = {"tarnpro/release.txt", "tarnpro/release.txt.minisig"};
  std::map<std::string, std::size_t> sizes;
  for (const std::string& path : replaced) {
    fs::last_write_time(PathFromUtf8(ServerPath(path)), ahead);
    // Kept to show afterwards that the size is no help in telling the two versions apart.
    sizes[path] = ReadFile(ServerPath(path)).size();
  }
  ASSERT_EQ(Run({"rollout", "-s", sec_, "--server", server_, "TarnPDV", "60"}).code, 0);
  ASSERT_EQ(Served().rollouts[0].percent, 60);
  for (const std::string& path : replaced) {
    // "25" and "60" have the same length, so the new file has the size of the old one and the date
    // is the one thing left that differs for a cache.
    EXPECT_EQ(ReadFile(ServerPath(path)).size(), sizes[path]) << path;
    // A full second later, since a time sent over HTTP has no fractions.
    EXPECT_GE(fs::last_write_time(PathFromUtf8(ServerPath(path))), ahead + std::chrono::seconds(1))
        << path;
  }
  EXPECT_EQ(Run({"verify", "-p", pub_, "--server", server_}).code, 0);
}

TEST_F(ReleaseFileTest, VerifyChecksTheReleaseFileAgainstTheFolder) {
  PublishDepsAndBuilds();
  const std::string other_pub = dir_.file("outra.pub");
  const std::string other_sec = dir_.file("outra.key");
  ASSERT_EQ(Run({"keygen", "-W", "-p", other_pub, "-s", other_sec}).code, 0);
  struct Case {
    const char* label;
    std::function<void()> damage;
    const char* fragment;
  };
  // Each case does one kind of damage to a good folder and names the message that verify must give
  // for it.
  const std::vector<Case> cases = {
      {"a dependency file replaced after the release",
       [&] { WriteFile(ServerPath("sqlite/win64/sqlite3.def"), "EXPORTS\r\noutro\r\n"); },
       "release.txt: sqlite/win64/sqlite3.def differs"},
      {"the manifest edited by hand",
       [&] { WriteFile(ServerPath("tarnpro/versao.txt"), "\r\n1.1.0.58\r\n\r\n\r\n\r\n"); },
       "release.txt: tarnpro/versao.txt differs"},
      {"the release file signed by another key",
       [&] {
         // The sign command works with any key it is given and does not ask what the folder
         // trusts, so it can make the signature that verify must turn down.
         ASSERT_EQ(Run({"sign", "-s", other_sec, ServerPath("tarnpro/release.txt")}).code, 0);
       },
       "tarnpro/release.txt: bad signature"},
      {"no release file", [&] { DeleteFileIfPresent(ServerPath("tarnpro/release.txt")); },
       "tarnpro/release.txt: missing"},
  };
  const auto intact = Snapshot(server_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Undoes the damage of the case before. The verify that follows proves the folder good again,
    // so the failure after it comes from this case alone.
    Restore(intact);
    ASSERT_EQ(Run({"verify", "-p", pub_, "--server", server_}).code, 0);
    c.damage();
    const Outcome check = Run({"verify", "-p", pub_, "--server", server_});
    EXPECT_EQ(check.code, 1);
    EXPECT_NE(check.err.find(c.fragment), std::string::npos) << check.err;
  }
}

// Follows a change of keys from start to end: a foreign key is refused, rotate announces the new
// key, retire makes it the current one, and then the old key is refused in turn.
TEST_F(ReleaseFileTest, OnlyATrustedKeySignsAndRotationChangesWhichOne) {
  PublishDepsAndBuilds();
  const std::string new_pub = dir_.file("nova.pub");
  const std::string new_sec = dir_.file("nova.key");
  const std::string other_pub = dir_.file("outra.pub");
  const std::string other_sec = dir_.file("outra.key");
  ASSERT_EQ(Run({"keygen", "-W", "-p", other_pub, "-s", other_sec}).code, 0);
  const auto before = Snapshot(server_);
  ExpectOneLineFailure(Run({"halt", "-s", other_sec, "--server", server_, "TarnPDV"}),
                       "does not trust this key");
  // retire is signed by the key that takes over, and one that rotate has not announced cannot do
  // so.
  ExpectOneLineFailure(Run({"retire", "-s", other_sec, "--server", server_}), "run rotate first");
  EXPECT_EQ(Snapshot(server_), before);

  // Signed with the current key. It makes the new pair and lists it as the next key, while the
  // current key stays in charge.
  ASSERT_EQ(
      Run({"rotate", "-s", sec_, "--server", server_, "-p", new_pub, "-n", new_sec, "-W"}).code, 0);
  EXPECT_EQ(Served().keys, std::vector<std::string>{KeyLine(pub_)});
  EXPECT_EQ(Served().next_keys, std::vector<std::string>{KeyLine(new_pub)});
  EXPECT_TRUE(SignedUnderItsName("tarnpro/release.txt"));  // still by the current key
  // The files of the other key exist already, so -f is given; without it the refusal could be
  // about those files and not about the rotation.
  ExpectOneLineFailure(Run({"rotate", "-s", sec_, "--server", server_, "-p", other_pub, "-n",
                            other_sec, "-W", "-f"}),
                       "already under way");

  // Signed with the new key, which has been announced by now. It moves from the next keys to the
  // current ones, and the list of next keys is empty again.
  ASSERT_EQ(Run({"retire", "-s", new_sec, "--server", server_}).code, 0);
  EXPECT_EQ(Served().keys, std::vector<std::string>{KeyLine(new_pub)});
  EXPECT_TRUE(Served().next_keys.empty());
  EXPECT_EQ(Run({"verify", "-p", new_pub, "--server", server_}).code, 0);
  // The old key is out: it can sign no further release file.
  ExpectOneLineFailure(Run({"halt", "-s", sec_, "--server", server_, "TarnPDV"}),
                       "does not trust this key");
}

// --- Patches beside a release ---------------------------------------------------

class ReleaseDeltaTest : public ReleaseFileTest {
 protected:
  // Publishes the old build of TarnPDV, then (when given) the new one.
  Outcome PublishOldThenNew(const std::vector<std::string>& extra = {}) {
    // Ends with the outcome of the second release, so a test can look at its output. The extra
    // arguments go to that release alone.
    MakeKeys();
    fs::create_directories(PathFromUtf8(server_));
    PutBuild("old", "TarnPDV.exe", "TarnPDV.exe");
    const Outcome old =
        Run({"release", "-s", sec_, "--server", server_, builds_, "--channel", "producao"});
    // An EXPECT, because ASSERT macros return without a value and cannot be used in a function
    // that returns an Outcome.
    EXPECT_EQ(old.code, 0) << old.err;
    // Overwrites the old build under the same name. The old version is from here on found in the
    // server folder alone, inside its archive.
    PutBuild("new", "TarnPDV.exe", "TarnPDV.exe");
    std::vector<std::string> args = {"release", "-s", sec_, "--server", server_, builds_};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
  // Named after the program, the version the patch starts from and the version it leads to.
  static constexpr const char* kPatch = "tarnpro/TarnPDV_1.1.0.50_1.1.0.58.delta";
};

TEST_F(ReleaseDeltaTest, AReleaseListsACheckedPatchFromTheLastBuildAndEachArchive) {
  const Outcome outcome = PublishOldThenNew();
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(kPatch), std::string::npos) << outcome.out;
  const std::string old_exe = ReadFile(FixtureExe("old", "TarnPDV.exe"));
  const std::string new_exe = ReadFile(FixtureExe("new", "TarnPDV.exe"));
  const std::string patch = ReadFile(ServerPath(kPatch));
  // Applies the patch to the old executable and compares the result with the new one, so the patch
  // is known to work and not just to exist.
  EXPECT_NO_THROW(CheckDeltaGives(old_exe, patch, new_exe));
  const std::string archive = ReadFile(ServerPath("tarnpro/TarnPDV_1.1.0.58.zip"));
  // The same as saying that the patch is smaller than half of the archive, without losing a half
  // to integer division.
  EXPECT_LT(patch.size() * 2, archive.size());

  const ReleaseFile release = Served();
  const ReleaseDelta* delta = release.Delta("TarnPDV", "1.1.0.50", "1.1.0.58");
  ASSERT_NE(delta, nullptr);
  EXPECT_EQ(DeltaPath(*delta), kPatch);
  // The three listed sizes are checked against the patch and both fixtures, so none of them can
  // have been mixed up with another.
  EXPECT_EQ(delta->patch_size, static_cast<std::int64_t>(patch.size()));
  EXPECT_EQ(delta->source_size, static_cast<std::int64_t>(old_exe.size()));
  EXPECT_EQ(delta->target_size, static_cast<std::int64_t>(new_exe.size()));
  EXPECT_EQ(release.deltas.size(), 1u);
  const ReleaseFileEntry* listed = release.File("tarnpro/TarnPDV_1.1.0.58.zip");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->size, static_cast<std::int64_t>(archive.size()));
  EXPECT_EQ(release.File("tarnpro/TarnPDV_1.1.0.50.zip"), nullptr);  // no longer offered

  // Later commands keep the patch and the archive listed.
  ASSERT_EQ(Run({"rollout", "-s", sec_, "--server", server_, "TarnPDV", "40"}).code, 0);
  EXPECT_NE(Served().Delta("TarnPDV", "1.1.0.50", "1.1.0.58"), nullptr);
  EXPECT_NE(Served().File("tarnpro/TarnPDV_1.1.0.58.zip"), nullptr);
}

TEST_F(ReleaseDeltaTest, APatchThatIsNotAsListedIsFoundAndNotBuiltOn) {
  ASSERT_EQ(PublishOldThenNew().code, 0);
  std::string patch = ReadFile(ServerPath(kPatch));
  // Flips one bit in the middle. The size stays as listed, so the digest has to give the change
  // away.
  patch[patch.size() / 2] ^= 1;
  WriteFile(ServerPath(kPatch), patch);
  const Outcome outcome = Run({"verify", "-p", pub_, "--server", server_});
  EXPECT_NE(outcome.err.find(std::string(kPatch) + " differs from the size and digest listed"),
            std::string::npos)
      << outcome.err;
  const auto before = Snapshot(server_);
  // rollout has nothing to do with the patch itself, but it would sign a release file that still
  // lists it, so it must refuse.
  ExpectOneLineFailure(Run({"rollout", "-s", sec_, "--server", server_, "TarnPDV", "40"}),
                       std::string(kPatch) + " differs from the size and digest listed");
  EXPECT_EQ(Snapshot(server_), before);
}

// An old archive damaged in the folder (a disk fault, a copy cut short) costs
// the patch from it, not the release, and the output says which file and
// what to do.
TEST_F(ReleaseDeltaTest, ADamagedOldArchiveCostsItsPatchNotTheRelease) {
  // Publishes three builds in turn, "older", "old" and "new", and cuts the first archive short
  // before the third, so that one of the two possible starting points for a patch is unusable.
  MakeKeys();
  fs::create_directories(PathFromUtf8(server_));
  PutBuild("older", "TarnPDV.exe", "TarnPDV.exe");
  ASSERT_EQ(
      Run({"release", "-s", sec_, "--server", server_, builds_, "--channel", "producao"}).code, 0);
  // The version of the oldest fixture is read from the folder, so it need not be written here.
  // There must be exactly one archive at this point.
  const std::vector<std::string> archives = ArchivedVersions(server_, "TarnPDV");
  ASSERT_EQ(archives.size(), 1u);
  const std::string older = ArchivePath("TarnPDV", archives[0]);
  now_ += 60;
  PutBuild("old", "TarnPDV.exe", "TarnPDV.exe");
  ASSERT_EQ(Run({"release", "-s", sec_, "--server", server_, builds_}).code, 0);
  // The first 100 bytes stay, as after a copy that was cut short; the signature is still there but
  // fits no longer.
  WriteFile(ServerPath(older), ReadFile(ServerPath(older)).substr(0, 100));
  now_ += 60;
  PutBuild("new", "TarnPDV.exe", "TarnPDV.exe");
  const Outcome release = Run({"release", "-s", sec_, "--server", server_, builds_});
  ASSERT_EQ(release.code, 0) << release.err;
  EXPECT_NE(release.out.find("no patch, " + older + " cannot be unpacked"), std::string::npos)
      << release.out;
  EXPECT_NE(release.out.find("delete it and its .minisig"), std::string::npos) << release.out;
  // The undamaged old build still gets its patch: the fault costs one patch and not the others.
  EXPECT_NE(Served().Delta("TarnPDV", "1.1.0.50", "1.1.0.58"), nullptr);
  // What is published is taken as a launcher takes it.
  EXPECT_EQ(Run({"rollout", "-s", sec_, "--server", server_, "TarnPDV", "40"}).code, 0);
}

// repair puts back what the last good publication placed and the folder no
// longer serves as placed: a damaged archive, a lost signature.
TEST_F(ReleaseDeltaTest, RepairPutsBackArchivesAndSignatures) {
  // Damages three files in different ways: one flipped bit in the archive, other contents for the
  // patch, and no signature at all. The good bytes are kept first, to compare with after the
  // repair.
  ASSERT_EQ(PublishOldThenNew().code, 0);
  const std::string archive = "tarnpro/TarnPDV_1.1.0.58.zip";
  const std::string archive_bytes = ReadFile(ServerPath(archive));
  const std::string patch_bytes = ReadFile(ServerPath(kPatch));
  std::string damaged = archive_bytes;
  damaged[damaged.size() / 2] ^= 1;
  WriteFile(ServerPath(archive), damaged);
  WriteFile(ServerPath(kPatch), "not the patch");
  DeleteFileIfPresent(ServerPath(archive + ".minisig"));
  // The refusal must name the command that helps, since the person reading it may not know repair.
  const Outcome refused = Run({"rollout", "-s", sec_, "--server", server_, "TarnPDV", "40"});
  EXPECT_NE(refused.code, 0);
  EXPECT_NE(refused.err.find("tarnpro-publish repair"), std::string::npos) << refused.err;
  const Outcome repair = Run({"repair", "-s", sec_, "--server", server_});
  ASSERT_EQ(repair.code, 0) << repair.err;
  EXPECT_NE(repair.out.find("Putting back " + archive + " "), std::string::npos) << repair.out;
  // Compared byte for byte: a newly made archive that merely unpacks to the same program would not
  // do, because the bytes already published are fixed.
  EXPECT_EQ(ReadFile(ServerPath(archive)), archive_bytes);
  EXPECT_EQ(ReadFile(ServerPath(kPatch)), patch_bytes);
  EXPECT_TRUE(SignedUnderItsName(archive));
  // The command refused above, now accepted, shows that the folder is fit to build on again.
  EXPECT_EQ(Run({"rollout", "-s", sec_, "--server", server_, "TarnPDV", "40"}).code, 0);
}

TEST_F(ReleaseDeltaTest, NoPatchWhenAskedForNone) {
  const Outcome none = PublishOldThenNew({"--deltas", "0"});
  ASSERT_EQ(none.code, 0) << none.err;
  EXPECT_FALSE(FileExists(ServerPath(kPatch)));
  EXPECT_TRUE(Served().deltas.empty());
  // A count that is no number is a mistake on the command line and gives 2, not a failed release.
  EXPECT_EQ(Run({"release", "-s", sec_, "--server", server_, builds_, "--deltas", "x"}).code, 2);
}

TEST_F(ReleaseDeltaTest, APatchNotBelowHalfOfTheArchiveIsLeftOut) {
  // The new build is mostly bytes the old one does not hold and that do not
  // compress: its patch is about as large as its archive.
  std::mt19937 random(5);
  std::string unrelated = ReadFile(FixtureExe("new", "TarnPDV.exe"));
  // Appended behind the end of the executable, so its version can still be read. The generator
  // starts from a fixed seed, so the bytes are the same in every run.
  for (int i = 0; i < 200000; ++i) unrelated += static_cast<char>(random());
  MakeKeys();
  fs::create_directories(PathFromUtf8(server_));
  PutBuild("old", "TarnPDV.exe", "TarnPDV.exe");
  ASSERT_EQ(
      Run({"release", "-s", sec_, "--server", server_, builds_, "--channel", "producao"}).code, 0);
  // Written in place of the old build, as PutBuild knows the fixtures only.
  WriteFile(ServerFile(builds_, "TarnPDV.exe"), unrelated);
  const Outcome outcome = Run({"release", "-s", sec_, "--server", server_, builds_});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  // The release itself succeeds and says that it made no patch; neither the file nor a line in the
  // release file may be there.
  EXPECT_NE(outcome.out.find("no patch"), std::string::npos) << outcome.out;
  EXPECT_FALSE(FileExists(ServerPath(kPatch)));
  EXPECT_TRUE(Served().deltas.empty());
}

TEST_F(ReleaseDeltaTest, APublishedPatchIsNeverReplacedByOtherBytes) {
  MakeKeys();
  fs::create_directories(PathFromUtf8(ServerFile(server_, "tarnpro")));
  // Lies at the patch's name before anything is published. The first release has no earlier build
  // to make a patch from, so it does not touch this file; the second one needs the name.
  WriteFile(ServerPath(kPatch), "bytes a shop may already hold");
  PutBuild("old", "TarnPDV.exe", "TarnPDV.exe");
  ASSERT_EQ(
      Run({"release", "-s", sec_, "--server", server_, builds_, "--channel", "producao"}).code, 0);
  PutBuild("new", "TarnPDV.exe", "TarnPDV.exe");
  const auto before = Snapshot(server_);
  ExpectOneLineFailure(Run({"release", "-s", sec_, "--server", server_, builds_}),
                       "never replaced");
  // The whole release is refused, not just its patch: the new archive and the new manifest are
  // missing as well.
  EXPECT_EQ(Snapshot(server_), before);
}

// Nothing is signed that a launcher cannot read, nor built on a folder of
// another channel.
TEST_F(ReleaseFileTest, RefusesWhatALauncherCouldNotReadOrTakeAndLeavesTheFolder) {
  PublishDepsAndBuilds();
  struct Case {
    const char* label;
    std::function<void()> damage;
    std::vector<std::string> args;
    const char* fragment;
  };
  // The manifest as published, to make sure at the end that the damage of the cases was undone.
  const std::string served_manifest = ReadFile(ServerPath("tarnpro/versao.txt"));
  const auto rewrite_manifest = [&](const std::string& text) {
    // A folder from before release files, its manifest written by hand.
    WriteFile(ServerPath("tarnpro/versao.txt"), text);
    // Without a release file there is no listed digest that the edited manifest could fail
    // against, so the command gets as far as reading its lines.
    DeleteFileIfPresent(ServerPath("tarnpro/release.txt"));
    DeleteFileIfPresent(ServerPath("tarnpro/release.txt.minisig"));
  };
  const std::vector<Case> cases = {
      {"a manifest line with a trailing tab",
       [&] { rewrite_manifest("\r\n1.1.0.58\t\r\n\r\n\r\n"); },
       {"halt", "-s", sec_, "--server", server_, "TarnPDV"},
       "cannot make a rollout line"},
      {"a version outside ASCII",
       [&] { rewrite_manifest("\r\n1.1.0.58\xC2\xAA\r\n\r\n\r\n"); },
       {"deps", "-s", sec_, "--server", server_, dir_.file("deps"), "--channel", "producao"},
       "cannot make a rollout line"},
      {"a serial at the ceiling",
       [&] {
         // Starts from the file as served and changes nothing but the serial. It is then signed
         // again by the trusted key, so the serial is the one thing left to object to.
         ReleaseFile release = Served();
         release.serial = 999999999999;
         WriteFile(ServerPath("tarnpro/release.txt"), ReleaseText(release));
         ASSERT_EQ(Run({"sign", "-s", sec_, ServerPath("tarnpro/release.txt")}).code, 0);
       },
       {"rollout", "-s", sec_, "--server", server_, "TarnPDV", "50"},
       "the highest a publisher writes"},
      {"a release for another channel",
       [] {},
       {"release", "-s", sec_, "--server", server_, builds_, "--force", "--channel", "teste"},
       "one channel per folder"},
  };
  const auto intact = Snapshot(server_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Restore(intact);
    c.damage();
    // Taken after the damage, so it is the damaged folder that must be left as it was.
    const auto before = Snapshot(server_);
    ExpectOneLineFailure(Run(c.args), c.fragment);
    EXPECT_EQ(Snapshot(server_), before);
  }
  // The last case does no damage after its Restore, so the manifest must be the published one
  // again.
  EXPECT_EQ(ReadFile(ServerPath("tarnpro/versao.txt")), served_manifest);
}

}  // namespace
}  // namespace tarnpro::publish
