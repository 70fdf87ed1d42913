#include "config/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/ini_file.h"
#include "base/platform.h"
#include "base/support_log.h"
#include "config/launcher_settings.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

const std::string kSep(1, kPathSeparator);

// A window whose base folder is the given folder (with separator).
class SettingsTest : public ::testing::Test {
 protected:
  explicit SettingsTest(const std::string& base_suffix = "") : base_(dir_.with_separator()) {
    if (!base_suffix.empty()) {
      base_ += base_suffix + kSep;
      std::filesystem::create_directories(PathFromUtf8(base_));
    }
  }
  std::string SettingsPath() const { return base_ + kSettingsFileName; }
  std::string DefaultFolder() const { return base_ + "versoes" + kSep; }

  TempDir dir_{"Su\xC3\xADte Tarn"};
  LocalSettings window_;
  std::string base_;
};

TEST_F(SettingsTest, FirstRunCreatesFolderAndWritesOnlyVersoes) {
  ReadSettings(base_, window_);
  EXPECT_EQ(window_.versions_folder, DefaultFolder());
  EXPECT_TRUE(FolderExists(DefaultFolder()));
  EXPECT_TRUE(window_.update_check);
  EXPECT_EQ(ReadFile(SettingsPath()), "[BASEDADOS]\r\nVERSOES=" + DefaultFolder() + "\r\n");
}

TEST_F(SettingsTest, ExistingFolderWithoutSeparatorIsUsedUnchanged) {
  const std::string folder = dir_.file("outra pasta");
  std::filesystem::create_directory(PathFromUtf8(folder));
  const std::string text = "[BASEDADOS]\nVERSOES = " + folder + "\n";
  WriteFile(SettingsPath(), text);
  ReadSettings(base_, window_);
  EXPECT_EQ(window_.versions_folder, folder);
  EXPECT_EQ(ReadFile(SettingsPath()), text);
  EXPECT_FALSE(FolderExists(DefaultFolder()));
}

TEST_F(SettingsTest, MissingOrEmptyFolderIsReplacedByTheDefault) {
  const std::string missing = dir_.file("sumiu") + kSep;
  for (const std::string& configured : {missing, std::string()}) {
    std::filesystem::remove_all(PathFromUtf8(DefaultFolder()));
    WriteFile(SettingsPath(), "; suite\n[BASEDADOS]\nBanco=x.fdb\nversoes=" + configured +
                                  "\nATUALIZA=N\n\n[OUTRA]\nVERSOES=y\n");
    ReadSettings(base_, window_);
    EXPECT_EQ(window_.versions_folder, DefaultFolder()) << configured;
    EXPECT_TRUE(FolderExists(DefaultFolder())) << configured;
    EXPECT_FALSE(FolderExists(missing)) << "the configured folder is never created";
    EXPECT_EQ(ReadFile(SettingsPath()),
              "; suite\r\n[BASEDADOS]\r\nBanco=x.fdb\r\nversoes=" + DefaultFolder() +
                  "\r\nATUALIZA=N\r\n\r\n[OUTRA]\r\nVERSOES=y\r\n");
  }
}

// The versions folder must never be the base folder: its files would be the
// installed programs, deleted before each download.
TEST_F(SettingsTest, BaseFolderAsVersionsFolderIsReplacedByTheDefault) {
  const std::string base_without_separator = base_.substr(0, base_.size() - 1);
  const std::string name = Utf8FromPath(PathFromUtf8(base_without_separator).filename());
  for (const std::string& configured :
       {base_, base_ + "." + kSep, base_ + ".." + kSep + name + kSep}) {
    std::filesystem::remove_all(PathFromUtf8(DefaultFolder()));
    WriteFile(SettingsPath(), "[BASEDADOS]\nVERSOES=" + configured + "\n");
    ReadSettings(base_, window_);
    EXPECT_EQ(window_.versions_folder, DefaultFolder()) << configured;
    EXPECT_TRUE(FolderExists(DefaultFolder())) << configured;
    EXPECT_EQ(ReadFile(SettingsPath()), "[BASEDADOS]\r\nVERSOES=" + DefaultFolder() + "\r\n");
  }
  // Without the separator the files are named beside the base folder, not in it.
  WriteFile(SettingsPath(), "[BASEDADOS]\nVERSOES=" + base_without_separator + "\n");
  ReadSettings(base_, window_);
  EXPECT_EQ(window_.versions_folder, base_without_separator);
}

TEST_F(SettingsTest, DefaultFolderPresentMeansNothingIsWritten) {
  std::filesystem::create_directory(PathFromUtf8(DefaultFolder()));
  ReadSettings(base_, window_);
  EXPECT_EQ(window_.versions_folder, DefaultFolder());
  EXPECT_FALSE(FileExists(SettingsPath()));

  WriteFile(SettingsPath(), "[BASEDADOS]\nATUALIZA=S\n");
  ReadSettings(base_, window_);
  EXPECT_EQ(ReadFile(SettingsPath()), "[BASEDADOS]\nATUALIZA=S\n");
}

TEST_F(SettingsTest, UpdateCheckOnlyForExactlyS) {
  std::filesystem::create_directory(PathFromUtf8(DefaultFolder()));
  const struct {
    const char* lines;
    bool expected;
  } cases[] = {
      {"", true},                  // absent: default "S"
      {"ATUALIZA=S", true},        //
      {" ATUALIZA = S ", true},    // blanks around key and value
      {"\tatualiza=\tS\t", true},  // key in any case
      {"ATUALIZA=N", false},       //
      {"ATUALIZA=s", false},       // case-sensitive value
      {"ATUALIZA=Sim", false},     //
      {"ATUALIZA=", false},        // empty is not the default
      {"ATUALIZA=S S", false},     //
  };
  for (const auto& c : cases) {
    WriteFile(SettingsPath(), std::string("[BASEDADOS]\n") + c.lines + "\n");
    window_.update_check = !c.expected;
    ReadSettings(base_, window_);
    EXPECT_EQ(window_.update_check, c.expected) << c.lines;
  }
}

TEST_F(SettingsTest, FailedWriteRaisesAfterTheValuesAreRead) {
  WriteFile(SettingsPath(), "[BASEDADOS]\nATUALIZA=N\n[INICIALIZADOR]\nSERVIDOR=h:81\n");
  std::filesystem::permissions(PathFromUtf8(SettingsPath()),
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  EXPECT_THROW(ReadSettings(base_, window_), Error);
  EXPECT_EQ(window_.versions_folder, DefaultFolder());
  EXPECT_FALSE(window_.update_check);
  EXPECT_EQ(window_.launcher.server, "h:81");
  std::filesystem::permissions(PathFromUtf8(SettingsPath()), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(ReadFile(SettingsPath()), "[BASEDADOS]\nATUALIZA=N\n[INICIALIZADOR]\nSERVIDOR=h:81\n");
}

class AccentedBaseFolderTest : public SettingsTest {
 protected:
  AccentedBaseFolderTest() : SettingsTest("\xC3\x81rea de Trabalho") {}
};

TEST_F(AccentedBaseFolderTest, PathsAreStoredAsUtf8) {
  ReadSettings(base_, window_);
  EXPECT_TRUE(FolderExists(DefaultFolder()));
  const std::string text = ReadFile(SettingsPath());
  EXPECT_NE(text.find("Su\xC3\xADte Tarn"), std::string::npos) << text;
  EXPECT_NE(text.find("\xC3\x81rea de Trabalho" + kSep + "versoes" + kSep + "\r\n"),
            std::string::npos)
      << text;
  // A second start finds the folder and leaves the file alone.
  ReadSettings(base_, window_);
  EXPECT_EQ(window_.versions_folder, DefaultFolder());
  EXPECT_EQ(ReadFile(SettingsPath()), text);
}

TEST_F(SettingsTest, HandOverMarkJoinsTheSection) {
  WriteFile(SettingsPath(), "[BASEDADOS]\nVERSOES=x\n\n[OUTRA]\nA=1\n");
  WriteLauncherHandOverMark(base_);
  EXPECT_EQ(ReadFile(SettingsPath()),
            "[BASEDADOS]\r\nVERSOES=x\r\nATUALIZAINICIALIZADOR=S\r\n\r\n[OUTRA]\r\nA=1\r\n");
  WriteLauncherHandOverMark(base_);
  EXPECT_EQ(IniFile(SettingsPath()).Read("BASEDADOS", "ATUALIZAINICIALIZADOR"), "S");
  EXPECT_EQ(ReadFile(SettingsPath()).find("ATUALIZAINICIALIZADOR"),
            ReadFile(SettingsPath()).rfind("ATUALIZAINICIALIZADOR"));
}

TEST(LauncherSettings, DefaultsWhenAbsentEmptyOrUnusable) {
  const LauncherSettings defaults = DefaultLauncherSettings();
  EXPECT_EQ(defaults.server, "atualizacao.quova.com.br");
  EXPECT_EQ(defaults.http_timeout_ms, 90000);
  EXPECT_EQ(defaults.max_download_bytes, 2147483648);
  for (const char* text :
       {"", "[INICIALIZADOR]\nSERVIDOR=\nCHAVEPUBLICA=\nHOSTSPING= ; ;\nTEMPOESPERA=\n",
        "[INICIALIZADOR]\nTEMPOESPERA=abc\nTAMANHOMAXIMO=-5\n",
        "[INICIALIZADOR]\nTEMPOESPERA=0\nTAMANHOMAXIMO=12kB\n",
        "[INICIALIZADOR]\nTEMPOESPERA=99999999999\nTAMANHOMAXIMO=99999999999999999999\n",
        "[INICIALIZADOR]\nTEMPOESPERA=+5\nTAMANHOMAXIMO=0x10\n",
        "[INICIALIZADOR]\nSERVIDOR=evil.example@upd.example\n",
        "[INICIALIZADOR]\nSERVIDOR=upd.example/x?y\n"}) {
    const LauncherSettings read = ReadLauncherSettings(IniFile::FromText(text));
    EXPECT_EQ(read.server, defaults.server) << text;
    EXPECT_EQ(read.public_key, defaults.public_key) << text;
    EXPECT_EQ(read.probe_hosts, defaults.probe_hosts) << text;
    EXPECT_EQ(read.http_timeout_ms, defaults.http_timeout_ms) << text;
    EXPECT_EQ(read.max_download_bytes, defaults.max_download_bytes) << text;
  }
}

TEST(LauncherSettings, ValuesFromTheFile) {
  const LauncherSettings read = ReadLauncherSettings(IniFile::FromText(
      "[BASEDADOS]\nSERVIDOR=wrong\n[inicializador]\n servidor = 127.0.0.1:8080 \n"
      "CHAVEPUBLICA=RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n"
      "HOSTSPING= 127.0.0.1 ;;\t::1 ; http://x/ ;\nTEMPOESPERA=2500\nTAMANHOMAXIMO=4194304\n"));
  EXPECT_EQ(read.server, "127.0.0.1:8080");
  EXPECT_EQ(read.public_key, "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3");
  EXPECT_EQ(read.probe_hosts, (std::vector<std::string>{"127.0.0.1", "::1", "http://x/"}));
  EXPECT_EQ(read.http_timeout_ms, 2500);
  EXPECT_EQ(read.max_download_bytes, 4194304);
}

TEST(LauncherSettings, TransferLimits) {
  const LauncherSettings defaults = DefaultLauncherSettings();
  EXPECT_EQ(defaults.small_file_deadline_ms, 90000);
  EXPECT_EQ(defaults.min_bytes_per_second, 1024);
  EXPECT_EQ(defaults.rate_window_ms, 60000);

  struct Case {
    const char* text;
    int deadline_ms;
    std::int64_t min_rate;
    int window_ms;
  };
  const Case cases[] = {
      // The deadline of small files follows the wait unless set on its own.
      {"[INICIALIZADOR]\nTEMPOESPERA=5000\n", 5000, 1024, 60000},
      {"[INICIALIZADOR]\nTEMPOESPERA=5000\nTEMPOMAXIMO=20000\n", 20000, 1024, 60000},
      {"[INICIALIZADOR]\nTEMPOMAXIMO=1500\nTAXAMINIMA=200\nJANELATAXA=8000\n", 1500, 200, 8000},
      {"[INICIALIZADOR]\nTEMPOMAXIMO=0\nTAXAMINIMA=-1\nJANELATAXA=1s\n", 90000, 1024, 60000},
  };
  for (const Case& c : cases) {
    const LauncherSettings read = ReadLauncherSettings(IniFile::FromText(c.text));
    EXPECT_EQ(read.small_file_deadline_ms, c.deadline_ms) << c.text;
    EXPECT_EQ(read.min_bytes_per_second, c.min_rate) << c.text;
    EXPECT_EQ(read.rate_window_ms, c.window_ms) << c.text;
  }
}

// Each number setting at both ends of its range and just past them; a
// value outside falls back to the default and the log says so.
TEST(LauncherSettings, NumbersOutsideTheirRangesTakeTheDefault) {
  struct Case {
    const char* key;
    std::int64_t value;
    std::int64_t expected;  // in force
  };
  const Case cases[] = {
      {"TEMPOESPERA", 999, 90000},
      {"TEMPOESPERA", 1000, 1000},
      {"TEMPOESPERA", 600000, 600000},
      {"TEMPOESPERA", 600001, 90000},
      {"TEMPOMAXIMO", 999, 90000},
      {"TEMPOMAXIMO", 1000, 1000},
      {"TEMPOMAXIMO", 600000, 600000},
      {"TEMPOMAXIMO", 2147483647, 90000},
      {"TAXAMAXIMA", 8191, 0},
      {"TAXAMAXIMA", 8192, 8192},
      {"TAXAMAXIMA", 1073741824, 1073741824},
      {"TAXAMAXIMA", 1073741825, 0},
      {"TEMPOVERIFICACAO", 4999, 30000},
      {"TEMPOVERIFICACAO", 5000, 5000},
      {"TEMPOVERIFICACAO", 600000, 600000},
      {"TEMPOVERIFICACAO", 600001, 30000},
      {"TAXAMINIMA", 127, 1024},
      {"TAXAMINIMA", 128, 128},
      {"TAXAMINIMA", 1048576, 1048576},
      {"TAXAMINIMA", 1048577, 1024},
      // Seconds written where milliseconds are meant, and a span that would
      // turn the rate check off.
      {"JANELATAXA", 60, 60000},
      {"JANELATAXA", 4999, 60000},
      {"JANELATAXA", 5000, 5000},
      {"JANELATAXA", 600000, 600000},
      {"JANELATAXA", 2147483647, 60000},
      {"TAMANHOMAXIMO", 1048575, 2147483648},
      {"TAMANHOMAXIMO", 1048576, 1048576},
      {"TAMANHOMAXIMO", 17179869184, 17179869184},
      {"TAMANHOMAXIMO", 17179869185, 2147483648},
  };
  TempDir dir;
  const std::string log_path = dir.file("TarnPro.log");
  for (const Case& c : cases) {
    const std::string text =
        std::string("[INICIALIZADOR]\n") + c.key + "=" + std::to_string(c.value) + "\n";
    SCOPED_TRACE(text);
    std::filesystem::remove(PathFromUtf8(log_path));
    OpenSupportLog(log_path);
    const LauncherSettings read = ReadLauncherSettings(IniFile::FromText(text));
    CloseSupportLog();
    const std::string key = c.key;
    const std::int64_t in_force = key == "TEMPOESPERA"        ? read.http_timeout_ms
                                  : key == "TEMPOMAXIMO"      ? read.small_file_deadline_ms
                                  : key == "TEMPOVERIFICACAO" ? read.check_budget_ms
                                  : key == "TAXAMAXIMA"       ? read.max_bytes_per_second
                                  : key == "TAXAMINIMA"       ? read.min_bytes_per_second
                                  : key == "JANELATAXA"       ? read.rate_window_ms
                                                              : read.max_download_bytes;
    EXPECT_EQ(in_force, c.expected);
    const std::string log = ReadFile(log_path);
    const std::string line = c.value == c.expected
                                 ? "setting " + key + ": " + std::to_string(c.value) + "\r\n"
                                 : "setting " + key + ": " + std::to_string(c.value) + " outside ";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    if (c.value != c.expected) {
      EXPECT_NE(log.find(", default " + std::to_string(c.expected) + "\r\n"), std::string::npos)
          << log;
    }
  }
}

// A SERVIDOR refused for its user and password is logged without them,
// whatever characters the password holds.
TEST(LauncherSettings, ARefusedServerIsLoggedWithoutItsPassword) {
  TempDir dir;
  const std::string log_path = dir.file("TarnPro.log");
  for (const char* value :
       {"usuario:Senha=Secreta@127.0.0.1:8080", "usuario:Senha Secreta@127.0.0.1:8080",
        "http://usuario:Senha\"(Secreta)@127.0.0.1:8080/", "usuario:Senha/#;Secreta@127.0.0.1:8080",
        "usuario:Senha@Secreta@127.0.0.1:8080"}) {
    SCOPED_TRACE(value);
    std::filesystem::remove(PathFromUtf8(log_path));
    OpenSupportLog(log_path);
    const LauncherSettings read = ReadLauncherSettings(
        IniFile::FromText(std::string("[INICIALIZADOR]\nSERVIDOR=") + value + "\nPROXY=" + value));
    CloseSupportLog();
    EXPECT_EQ(read.server, DefaultLauncherSettings().server);
    const std::string log = ReadFile(log_path);
    EXPECT_EQ(log.find("Secreta"), std::string::npos) << log;
    EXPECT_NE(log.find("***@127.0.0.1:8080"), std::string::npos) << log;
    EXPECT_NE(log.find("unusable, default atualizacao.quova.com.br"), std::string::npos) << log;
  }
}

TEST(LauncherSettings, BuiltInProbeHostsHaveTheirTwoForms) {
  const std::vector<std::string> hosts = DefaultProbeHosts();
  ASSERT_EQ(hosts.size(), 7u);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const bool web_address = i == 1 || i == 2;
    const std::string& host = hosts[i];
    if (web_address) {
      EXPECT_EQ(host.rfind("http://", 0), 0u) << host;
      EXPECT_EQ(host.back(), '/') << host;
      EXPECT_EQ(host.find('/', 7), host.size() - 1) << host;
    } else {
      EXPECT_EQ(host.find_first_of(":/ "), std::string::npos) << host;
      EXPECT_NE(host.find('.'), std::string::npos) << host;
    }
  }
}

TEST(LauncherSettings, ProxyAsWrittenWithBlanksDropped) {
  const struct {
    const char* text;
    const char* proxy;
  } cases[] = {
      {"", ""},
      {"[INICIALIZADOR]\nPROXY=\n", ""},
      {"[INICIALIZADOR]\nPROXY= nenhum \n", "nenhum"},
      {"[INICIALIZADOR]\nPROXY=\tproxy.loja:3128 \n", "proxy.loja:3128"},
      // Unusable: the system's configuration, as when none is set.
      {"[INICIALIZADOR]\nPROXY=http://\n", ""},
      {"[INICIALIZADOR]\nPROXY=proxy loja:3128\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadLauncherSettings(IniFile::FromText(c.text)).proxy, c.proxy) << c.text;
  }
}

}  // namespace
}  // namespace tarnpro
