#include "base/support_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/fs_utf8.h"
#include "base/machine_name.h"
#include "support/split_lines.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
  return test_support::SplitLines(text, "\r\n");
}

class SupportLogTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseSupportLog(); }
  TempDir dir_{"\xC3\x81rea de Trabalho"};
  const std::string path_ = dir_.file("TarnPro.log");
};

TEST_F(SupportLogTest, EventsAreAppendedAsTimeStampedLines) {
  WriteFile(path_, "2026-01-01 00:00:00.000 from an earlier run\r\n");
  Log("nothing is written before the log is open");
  OpenSupportLog(path_);
  ASSERT_TRUE(SupportLogOpen());
  Log("download ", "http://x/a.zip", " status ", 200, " bytes ", std::int64_t{1} << 33);
  LogEvent("vers\xC3\xA3o");
  CloseSupportLog();
  Log("nor after it is closed");

  const std::vector<std::string> lines = Lines(ReadFile(path_));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "2026-01-01 00:00:00.000 from an earlier run");
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[([^\]]*)\] (.*))");
  // Who wrote it: several PCs and sessions may share the file.
  const std::string source =
      MachineName() + "/" + UserName() + "/" + std::to_string(OwnProcessId());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[1], match, stamp)) << lines[1];
  EXPECT_EQ(match[1], source);
  EXPECT_EQ(match[2], "download http://x/a.zip status 200 bytes 8589934592");
  ASSERT_TRUE(std::regex_match(lines[2], match, stamp)) << lines[2];
  EXPECT_EQ(match[1], source);
  EXPECT_EQ(match[2], "vers\xC3\xA3o");
  EXPECT_FALSE(MachineName().empty());
  EXPECT_FALSE(UserName().empty());
}

TEST_F(SupportLogTest, TextCanNeitherAddLinesNorLeakCredentials) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Atualiza\xC3\xA7\xC3\xA3o dispon\xC3\xADvel",
       "Atualiza\xC3\xA7\xC3\xA3o dispon\xC3\xADvel"},
      {"line 1\r\nfake 2026-01-01 line", "line 1\\x0D\\x0Afake 2026-01-01 line"},
      {std::string("nul\0tab\t", 8), "nul\\x00tab\\x09"},
      {"latin-1 \xE7\xE3o", "latin-1 \\xE7\\xE3o"},
      {"cut \xC3", "cut \\xC3"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"proxy http://ana:s3cr%40t@proxy:3128/ ok", "proxy http://***@proxy:3128/ ok"},
      {"GET http://u:p@h/a@b/c and https://h2/x", "GET http://***@h/a@b/c and https://h2/x"},
      {"http://host:8080/downloads/", "http://host:8080/downloads/"},
      // Addresses without a scheme, as SERVIDOR and PROXY may be written.
      {"SERVIDOR=usuario:senha@host:8080", "SERVIDOR=***@host:8080"},
      {"setting PROXY: ana:p@ss@proxy:3128 (\"ana:x@h\")",
       "setting PROXY: ***@proxy:3128 (\"***@h\")"},
      {"u:p@[::1]:8080/a and http://u:p@[::1]/b", "***@[::1]:8080/a and http://***@[::1]/b"},
      {"mail ana@empresa.com.br at 10:30", "mail ana@empresa.com.br at 10:30"},
      // Characters that end a line or turn what follows it.
      {"manifest 1.0\xC2\x85"
       "2026-01-01 forged",
       "manifest 1.0\\u0085"
       "2026-01-01 forged"},
      {"\xC2\x80\xC2\x9F\x7F", "\\u0080\\u009F\\x7F"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a\\u2028b\\u2029c"},
      {"Location: \xE2\x80\xAE"
       "exe.gpj",
       "Location: \\u202E"
       "exe.gpj"},
      {"\xE2\x80\xAA\xE2\x80\xAD\xE2\x81\xA6"
       "x"
       "\xE2\x81\xA9",
       "\\u202A\\u202D\\u2066x\\u2069"},
      // Neighbours of those stay.
      {"\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
  };
  for (const Case& c : cases) EXPECT_EQ(SupportLogText(c.in), c.out) << c.in;
  EXPECT_EQ(SupportLogText(std::string(10000, 'a')).size(), kSupportLogMaxLine);
}

// A password may hold any character, also those that end a word for the
// masking of free text; an address logged as a whole loses everything
// between its scheme (or its start) and its last "@".
TEST_F(SupportLogTest, APasswordOfAnyCharactersInALoggedAddressNeverReachesTheFile) {
  const std::string passwords[] = {
      "Senha=Secreta", "Senha Secreta",  "Senha;Secreta",  "Senha,Secreta",  "Senha\"Secreta",
      "Senha'Secreta", "(Senha)Secreta", "Senha<Secreta>", "Senha/Secreta",  "Senha#Secreta",
      "Senha@Secreta", "Senha:Secreta",  "Senha?Secreta",  "Senha\tSecreta", "Senh\xC3\xA3Secreta",
  };
  const struct {
    const char* before;
    const char* after;
    const char* masked;
  } forms[] = {
      {"", "@127.0.0.1:8080", "***@127.0.0.1:8080"},
      {"http://", "@upd.example/espelho", "http://***@upd.example/espelho"},
      {"HTTPS://", "@[::1]:8443/", "HTTPS://***@[::1]:8443/"},
  };
  OpenSupportLog(path_);
  std::vector<std::string> expected;
  for (const auto& form : forms) {
    for (const std::string& password : passwords) {
      const std::string address = std::string(form.before) + "usuario:" + password + form.after;
      Log("setting SERVIDOR: \"", LoggedAddress{address}, "\" unusable");
      expected.push_back(std::string("setting SERVIDOR: \"") + form.masked + "\" unusable");
    }
  }
  Log("plain ", LoggedAddress{"http://upd.example:8080/a"}, " ", LoggedAddress{""});
  expected.push_back("plain http://upd.example:8080/a ");
  CloseSupportLog();
  const std::string log = ReadFile(path_);
  EXPECT_EQ(log.find("Secreta"), std::string::npos) << log;
  EXPECT_EQ(log.find("usuario"), std::string::npos) << log;
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(lines[i].find("] ") + 2), expected[i]);
  }
}

TEST_F(SupportLogTest, PastItsLimitTheLogBecomesTheOldFile) {
  OpenSupportLog(path_);
  const std::string event(1000, 'x');
  int written = 0;
  while (!FileExists(path_ + ".1")) {
    ASSERT_LT(++written, 2000) << "the log never turned over";
    Log("first-", written, " ", event);
  }
  EXPECT_LE(std::filesystem::file_size(PathFromUtf8(path_ + ".1")), kSupportLogMaxBytes);
  const std::vector<std::string> fresh = Lines(ReadFile(path_));
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(fresh[0].find("first-" + std::to_string(written) + " xxx"), std::string::npos);

  // A second turn replaces the old file: one old file is kept, no more.
  for (int i = 0; i < 1100; ++i) Log("second ", event);
  EXPECT_NE(ReadFile(path_ + ".1").find("second "), std::string::npos);
  EXPECT_EQ(ReadFile(path_ + ".1").find("first-1 "), std::string::npos);
  EXPECT_LE(std::filesystem::file_size(PathFromUtf8(path_)), kSupportLogMaxBytes);
  EXPECT_FALSE(FileExists(path_ + ".2"));

  // A log that is already too big at the start turns over before it grows.
  CloseSupportLog();
  WriteFile(path_, std::string(kSupportLogMaxBytes, 'o'));
  OpenSupportLog(path_);
  Log("first of a new run");
  EXPECT_EQ(std::filesystem::file_size(PathFromUtf8(path_ + ".1")), kSupportLogMaxBytes);
  EXPECT_EQ(Lines(ReadFile(path_)).size(), 1u);
}

TEST_F(SupportLogTest, ALogThatCannotBeWrittenIsSilentlyDropped) {
  const std::string folder_in_the_way = dir_.file("folder.log");
  std::filesystem::create_directory(PathFromUtf8(folder_in_the_way));
  for (const std::string& path : {dir_.file("missing") + "/TarnPro.log", folder_in_the_way}) {
    SCOPED_TRACE(path);
    OpenSupportLog(path);
    EXPECT_FALSE(SupportLogOpen());
    EXPECT_NO_THROW(Log("dropped"));
  }
  EXPECT_FALSE(FolderExists(dir_.file("missing")));
}

}  // namespace
}  // namespace tarnpro
