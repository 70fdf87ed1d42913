/*
 * Checks the folder and name helpers against tables of literal texts, then against real files.
 * Expected joins use kSep where a separator must be added and a literal one where the input's own
 * must survive, so one table holds on Windows and elsewhere. Splitting differs by platform, so its
 * cases have a shared table and one chosen by TARNPRO_WINDOWS. The last test writes a file into a
 * temporary folder and finds it again through each accepted form of the folder text.
 */
#include "base/folder_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "base/fs_utf8.h"
#include "base/platform.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

// The separator this platform appends.
const std::string kSep(1, kPathSeparator);

struct JoinCase {
  const char* what;
  std::string folder;
  std::string name;
  std::string joined;
};

TEST(FolderPath, JoinPathAddsOneSeparatorAndKeepsTheNameBelowTheFolder) {
  const JoinCase cases[] = {
      {"empty folder: the name alone", "", "TarnPro.exe", "TarnPro.exe"},
      {"no final separator", "C:\\Suite", "TarnPro.exe", "C:\\Suite" + kSep + "TarnPro.exe"},
      {"final backslash", "C:\\Suite\\", "TarnPro.exe", "C:\\Suite\\TarnPro.exe"},
      {"final slash", "C:/Suite/", "TarnPro.exe", "C:/Suite/TarnPro.exe"},
      {"drive root", "C:\\", "TarnPro.exe", "C:\\TarnPro.exe"},
      {"bare drive gets its root", "C:", "TarnPro.exe", "C:" + kSep + "TarnPro.exe"},
      {"POSIX root", "/", "TarnPro", "/TarnPro"},
      {"UNC share", "\\\\loja01\\suite", "TarnPro.exe", "\\\\loja01\\suite" + kSep + "TarnPro.exe"},
      {"UNC share with its separator", "\\\\loja01\\suite\\", "TarnPro.exe",
       "\\\\loja01\\suite\\TarnPro.exe"},
      {"non-ASCII names", "C:\\Lojas\\S\xC3\xA3o Jos\xC3\xA9", "Relat\xC3\xB3rio.exe",
       "C:\\Lojas\\S\xC3\xA3o Jos\xC3\xA9" + kSep + "Relat\xC3\xB3rio.exe"},
      {"a rooted name is not a path of its own", "/srv/suite", "/etc/passwd",
       "/srv/suite" + kSep + "/etc/passwd"},
      {"a name with a drive is not a path of its own", "D:\\Suite", "C:\\x",
       "D:\\Suite" + kSep + "C:\\x"},
      {"empty name: the folder with its separator", "C:\\Suite", "", "C:\\Suite" + kSep},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JoinPath(c.folder, c.name), c.joined);
    // Ties the two functions together: a join with an empty name must add just what WithSeparator
    // adds, so "C:\Suite" becomes "C:\Suite" + kSep both ways. The empty folder is set apart
    // because it must stay empty.
    EXPECT_EQ(WithSeparator(c.folder), c.folder.empty() ? "" : JoinPath(c.folder, ""));
  }
  EXPECT_EQ(WithSeparator(""), "");
  EXPECT_TRUE(EndsInSeparator("C:\\"));
  EXPECT_TRUE(EndsInSeparator("/srv/"));
  // A drive's ":" does not count here, although FolderPart cuts after it on Windows. That
  // difference is what lets WithSeparator turn "C:" into the drive's root.
  EXPECT_FALSE(EndsInSeparator("C:"));
  EXPECT_FALSE(EndsInSeparator(""));
}

// The folder must be a leading part of the path, since the expected name is worked out from its
// length.
struct SplitCase {
  const char* what;
  std::string path;
  std::string folder;  // what FolderPart gives; NamePart gives the rest
};

TEST(FolderPath, FolderPartAndNamePartSplitAtTheLastSeparator) {
  const SplitCase both[] = {
      {"no separator", "TarnPro.exe", ""},
      {"empty", "", ""},
      {"POSIX folder", "/srv/suite/TarnPro", "/srv/suite/"},
      {"POSIX root", "/TarnPro", "/"},
      {"ends in a separator", "/srv/suite/", "/srv/suite/"},
      {"non-ASCII names", "Lojas/S\xC3\xA3o Jos\xC3\xA9/Relat\xC3\xB3rio.exe",
       "Lojas/S\xC3\xA3o Jos\xC3\xA9/"},
  };
#if defined(TARNPRO_WINDOWS)
  const SplitCase platform[] = {
      {"drive folder", "C:\\Suite\\TarnPro.exe", "C:\\Suite\\"},
      {"drive root", "C:\\TarnPro.exe", "C:\\"},
      {"drive without a root", "C:TarnPro.exe", "C:"},
      {"slashes", "C:/Suite/TarnPro.exe", "C:/Suite/"},
      {"mixed separators", "C:\\Suite/bin\\TarnPro.exe", "C:\\Suite/bin\\"},
      {"UNC share", "\\\\loja01\\suite\\TarnPro.exe", "\\\\loja01\\suite\\"},
  };
#else
  // "\" and ":" are characters of a name here.
  const SplitCase platform[] = {
      {"backslashes belong to the name", "C:\\Suite\\TarnPro.exe", ""},
      {"a colon belongs to the name", "/srv/a:b", "/srv/"},
      {"UNC text below a folder", "/mnt/\\\\loja01\\suite", "/mnt/"},
  };
#endif
  // The two arrays differ in length and so in type; as spans they share one type and can stand in
  // the same braced list.
  for (const auto& table :
       {std::span<const SplitCase>(both), std::span<const SplitCase>(platform)}) {
    for (const SplitCase& c : table) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(FolderPart(c.path), c.folder);
      // Cutting the folder's length off the path gives the expected name: "/srv/suite/TarnPro"
      // loses the 11 characters of "/srv/suite/" and leaves "TarnPro". It also proves that the two
      // parts together make up the whole path, with no separator lost or doubled.
      EXPECT_EQ(NamePart(c.path), c.path.substr(c.folder.size()));
    }
  }
}

TEST(FolderPath, PlatformFormTurnsServerSlashesIntoThePlatformsSeparator) {
  EXPECT_EQ(PlatformForm("firebird/win64/gbak.exe"),
            "firebird" + kSep + "win64" + kSep + "gbak.exe");
  EXPECT_EQ(PlatformForm("manifest.txt"), "manifest.txt");
  EXPECT_EQ(PlatformForm(""), "");
}

// The joined texts name the files the platform finds: a folder given with
// either separator or none, and names beyond ASCII.
TEST(FolderPath, JoinedPathsNameRealFiles) {
  const test_support::TempDir dir("S\xC3\xA3o Jos\xC3\xA9");
  const std::string name = "Relat\xC3\xB3rio.exe";
  const std::string written = JoinPath(dir.path(), name);
  test_support::WriteFile(written, "bytes");
  // Built with the library's own operator instead of JoinPath, so a wrong separator in JoinPath
  // shows up as a missing file.
  const std::filesystem::path expected = PathFromUtf8(dir.path()) / PathFromUtf8(name);
  EXPECT_TRUE(std::filesystem::is_regular_file(expected));
#if defined(TARNPRO_WINDOWS)
  const char* const folder_forms[] = {"", "\\", "/"};
#else
  const char* const folder_forms[] = {"", "/"};
#endif
  for (const char* form : folder_forms) {
    SCOPED_TRACE(form);
    const std::string path = JoinPath(dir.path() + form, name);
    EXPECT_TRUE(FileExists(path)) << path;
    // FolderPart must give back the separator as it was written: on Windows a folder passed with
    // "/" keeps it, and only the bare form gains the platform's own.
    EXPECT_EQ(FolderPart(path), WithSeparator(dir.path() + form));
    EXPECT_EQ(NamePart(path), name);
  }
}

}  // namespace
}  // namespace tarnpro
