/*
 * Runs FormCreate on a real temporary folder with a scripted view, then compares the window's
 * fields, the view's log and the files on disk. A test lays out the folder before the call, since
 * FormCreate reads it then. The failing cases pin the order of steps: the caption and the default
 * table are in place before the executables' versions are read, the status and version lines come
 * after them, and the settings file is written before the loading picture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/platform.h"
#include "config/launcher_settings.h"
#include "config/settings_file.h"
#include "launcher/uprincipal.h"
#include "support/scripted_view.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "ui/texts.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::ScriptedView;
using test_support::TempDir;
using test_support::WriteFile;

const std::string kSep(1, kPathSeparator);
using std::string_literals::operator""s;
// The s suffix keeps the bytes after the embedded NUL, where a plain C string would end. With the
// CR LF pair they show that the picture is written byte for byte.
const std::string kResource = "GIF89a resource bytes\r\n\x00\x01 end"s;

// Member order matters: window_ is built last because it keeps a reference to view_ and its
// services take a path from dir_. It is also destroyed first, so neither is gone while the window
// lives.
class FormCreateTest : public ::testing::Test {
 protected:
  FormCreateTest() : window_(view_, Services()) {}

  LauncherServices Services() {
    LauncherServices services;
    // The launcher's own file name plays no part in the system table.
    services.own_executable = dir_.file("Inicializador.exe");
    services.loading_resource = kResource;
    return services;
  }
  std::string Base() const { return dir_.with_separator(); }

  // "Área de Trabalho" in UTF-8, so every path in these tests has spaces and a non-ASCII letter.
  // The escape \x81 ends at the r, which is no hex digit.
  TempDir dir_{"\xC3\x81rea de Trabalho"};
  ScriptedView view_;
  Tfprincipal window_;
};

TEST_F(FormCreateTest, FreshFolderWithoutExecutables) {
  window_.FormCreate();

  EXPECT_EQ(window_.base_folder, Base());
  EXPECT_EQ(window_.entry_count, 4);
  // The order fixes the index in all the parallel vectors: TarnPro is entry 2, QuovaBackUp entry
  // 3.
  EXPECT_EQ(window_.entry_names,
            (std::vector<std::string>{"TarnProSis", "TarnPDV", "TarnPro", "QuovaBackUp"}));
  EXPECT_EQ(window_.install_subfolders, std::vector<std::string>(4, ""));
  // A missing executable is no error: its text is "0" and its number 0.
  EXPECT_EQ(window_.local_version_texts, std::vector<std::string>(4, "0"));
  EXPECT_EQ(window_.remote_version_texts, std::vector<std::string>(4, ""));
  EXPECT_EQ(window_.local_version_numbers, std::vector<int>(4, 0));
  EXPECT_EQ(window_.remote_version_numbers, std::vector<int>(4, 0));
  EXPECT_EQ(window_.update_needed, std::vector<bool>(4, false));
  EXPECT_EQ(window_.in_use_check, std::vector<bool>(4, true));
  EXPECT_EQ(window_.remote_update_folder, "tarnpro/");
  EXPECT_EQ(window_.platform_folder_name, "win64");
  EXPECT_EQ(window_.launcher_entry_name, "TarnPro");
  EXPECT_EQ(window_.launcher_version_text, "0");
  EXPECT_EQ(DownloadTitleText(window_.default_download_title), std::string());
  EXPECT_FALSE(window_.forced_update);

  const std::string picture = Base() + "loading.gif";
  // The whole log is compared, so an extra, missing or reordered view call fails too.
  EXPECT_EQ(view_.log, (std::vector<std::string>{
                           "caption:Quova Soluções Tarn Pro", "status:Iniciando Sistema",
                           "version:Inicializador versão : 0", "pump", "animation:" + picture}));
  EXPECT_EQ(ReadFile(picture), kResource);

  // First run: the versions folder and the settings file appear.
  EXPECT_EQ(window_.versions_folder, Base() + "versoes" + kSep);
  EXPECT_TRUE(FolderExists(window_.versions_folder));
  EXPECT_EQ(ReadFile(Base() + kSettingsFileName),
            "[BASEDADOS]\r\nVERSOES=" + window_.versions_folder + "\r\n");
  // The new file holds no ATUALIZA line, so the check is on unless a file turns it off.
  EXPECT_TRUE(window_.update_check);
  EXPECT_EQ(window_.settings.server, DefaultLauncherSettings().server);
}

TEST_F(FormCreateTest, PresentPictureIsNeverRewritten) {
  const std::string picture = Base() + "loading.gif";
  // Differs from kResource on purpose: the file's presence alone decides, not its content.
  WriteFile(picture, "not even a GIF");
  // Bare LF line ends must be read as well, though the launcher writes CR LF.
  WriteFile(Base() + kSettingsFileName, "[BASEDADOS]\nATUALIZA=N\n[INICIALIZADOR]\nSERVIDOR=h\n");
  window_.FormCreate();
  EXPECT_EQ(ReadFile(picture), "not even a GIF");
  EXPECT_EQ(view_.log.back(), "animation:" + picture);
  EXPECT_FALSE(window_.update_check);
  EXPECT_EQ(window_.settings.server, "h");
}

// A step that fails ends the creation; what the skipped steps would have set
// is already a safe default.
TEST_F(FormCreateTest, UnreadableExecutableLeavesDefaults) {
  // Starts like an executable but breaks off at once, so reading its version fails.
  WriteFile(Base() + "TarnPDV.exe", "MZ but nothing more");
  EXPECT_THROW(window_.FormCreate(), Error);

  // The status line is missing because the failure comes before it.
  EXPECT_EQ(view_.log, std::vector<std::string>{"caption:Quova Soluções Tarn Pro"});
  EXPECT_EQ(window_.entry_names[3], "QuovaBackUp");
  EXPECT_EQ(window_.in_use_check, std::vector<bool>(4, true));
  EXPECT_EQ(window_.local_version_texts, std::vector<std::string>(4, "0"));
  EXPECT_EQ(window_.local_version_numbers, std::vector<int>(4, 0));
  EXPECT_EQ(window_.launcher_entry_name, "TarnPro");
  EXPECT_EQ(window_.versions_folder, Base() + "versoes" + kSep);
  // The update check stays off: the versions are unknown, not old.
  EXPECT_FALSE(window_.update_check);
  // The settings hold usable values even though no file was read.
  EXPECT_EQ(window_.settings.probe_hosts, DefaultProbeHosts());
  EXPECT_FALSE(FileExists(Base() + kSettingsFileName));
  EXPECT_FALSE(FileExists(Base() + "loading.gif"));
}

TEST_F(FormCreateTest, PictureThatCannotBeWrittenRaisesAfterTheSettings) {
  // A folder in the picture's place: no file can take its name.
  std::filesystem::create_directories(PathFromUtf8(Base() + "loading.gif") / "x");
  // The folder is not empty, so it cannot be swapped for a file either, and the write must fail.
  EXPECT_THROW(window_.FormCreate(), Error);
  EXPECT_TRUE(FolderExists(Base() + "versoes" + kSep));
  EXPECT_TRUE(FileExists(Base() + kSettingsFileName));
  // The animation is started only once its file is in place.
  EXPECT_EQ(view_.Count("animation:" + Base() + "loading.gif"), 0);
}

// A fixture program built by tests/fixtures, e.g. "old/TarnPro.exe".
std::string Fixture(const std::string& name) { return test_support::FixtureProgram(name); }

TEST_F(FormCreateTest, ReadsTheVersionOfEveryInstalledExecutable) {
  for (const char* name : {"TarnProSis", "TarnPDV", "TarnPro", "QuovaBackUp"}) {
    WriteFile(Base() + name + ".exe", ReadFile(Fixture(std::string("old/") + name + ".exe")));
  }
  window_.FormCreate();
  EXPECT_EQ(window_.local_version_texts,
            (std::vector<std::string>{"1.1.0.50", "1.1.0.50", "1.1.0.55", "1.0.0.10"}));
  EXPECT_EQ(window_.local_version_numbers, (std::vector<int>{11050, 11050, 11055, 10010}));
  // Taken from entry 2, TarnPro.exe in the base folder.
  EXPECT_EQ(window_.launcher_version_text, "1.1.0.55");
  EXPECT_EQ(view_.version_line, "Inicializador versão : 1.1.0.55");
}

TEST_F(FormCreateTest, VersionLineShowsTheTextAsWritten) {
  WriteFile(Base() + "TarnPro.exe", ReadFile(Fixture("special/commas.exe")));
  WriteFile(Base() + "QuovaBackUp.exe", ReadFile(Fixture("new/QuovaBackUp.exe")));
  window_.FormCreate();
  EXPECT_EQ(view_.version_line, "Inicializador versão : 1, 1, 0, 55");
  EXPECT_EQ(window_.local_version_texts,
            (std::vector<std::string>{"0", "0", "1, 1, 0, 55", "1.0.0.12"}));
  EXPECT_EQ(window_.local_version_numbers, (std::vector<int>{0, 0, 11055, 10012}));
}

TEST_F(FormCreateTest, ExecutableWithoutVersionStopsTheCreation) {
  WriteFile(Base() + "TarnProSis.exe", ReadFile(Fixture("new/TarnProSis.exe")));
  WriteFile(Base() + "TarnPro.exe", ReadFile(Fixture("special/noversion.exe")));
  // Caught by hand because EXPECT_THROW would check the type but not the message.
  try {
    window_.FormCreate();
    FAIL() << "no error raised";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "No version info loaded");
  }
  // Entry 0 was read before entry 2 failed, and its result stays.
  EXPECT_EQ(window_.local_version_texts[0], "1.1.0.61");
  EXPECT_EQ(window_.launcher_entry_name, "TarnPro");
  EXPECT_EQ(window_.versions_folder, Base() + "versoes" + kSep);
  EXPECT_FALSE(window_.update_check);  // the settings were never read
  EXPECT_EQ(view_.version_line, "");
}

}  // namespace
}  // namespace tarnpro
