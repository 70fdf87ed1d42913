/*
 * Pins the names and paths that the update layout builds for archives, patches, dependency files
 * and release files. A further test reads versions back out of built names, so that builder and
 * reader keep to one form, and tries names that must yield nothing. Version text is tested on its
 * own because it becomes part of those names. The tests share no state.
 */
#include "release/update_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/manifest_lines.h"

namespace tarnpro {
namespace {

// Refused are two dots in a row (even inside a number), both slashes, a colon, control characters
// (tab and 0x7F), wildcards, angle brackets, quotes and a pipe. Empty text passes, so a caller
// that needs a version has to test for that itself.
TEST(SafeVersionText, RefusesWhatWouldChangeAPathOrUrl) {
  struct Case {
    std::string text;
    bool safe;
  };
  const Case cases[] = {
      {"1.1.0.56", true},
      {"1.1.0.56 ", true},  // a trailing blank names an archive with that blank
      {"", true},
      {"Ver 1, 1, 0, 55", true},
      {"../../x", false},
      {"1.1..0", false},
      {"a/b", false},
      {"a\\b", false},
      {"C:x", false},
      {"1.1\t", false},
      {std::string("1.1") + '\x7f', false},
      {"1?", false},
      {"1*", false},
      {"<1>", false},
      {"\"1\"", false},
      {"1|2", false},
  };
  for (const auto& c : cases) {
    // The brackets make a trailing blank or an empty text visible in a failure message.
    EXPECT_EQ(IsSafeVersionText(c.text), c.safe) << "[" << c.text << "]";
  }
}

// Format 1 leads to the ending .delta and format 2 to .delta2, as the expected names below show.
ReleaseDelta Patch(const std::string& entry, const std::string& from, const std::string& to,
                   int format) {
  ReleaseDelta delta;
  delta.entry = entry;
  delta.from = from;
  delta.to = to;
  delta.format = format;
  return delta;
}

// The paths launchers ask for, as the server layout names them.
TEST(UpdateLayout, PathsBelowTheDownloadsFolder) {
  const ReleaseDelta delta = Patch("TarnProSis", "1.1.0.59", "1.1.0.61", 1);
  const ReleaseDelta exe_delta = Patch("TarnProSis", "1.1.0.59", "1.1.0.61", 2);
  // The indexes fix the order of kDependencyFiles: moving an entry there breaks these rows, and
  // also the last check of this test, which relies on entry 4 being sqlite3.def.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ArchivePath("TarnProSis", "1.1.0.61"), "tarnpro/TarnProSis_1.1.0.61.zip"},
      {UpdateArchiveName("TarnPDV", "1.1.0.58 "), "TarnPDV_1.1.0.58 .zip"},
      {DeltaPath(delta), "tarnpro/TarnProSis_1.1.0.59_1.1.0.61.delta"},
      {DeltaFileName(delta), "TarnProSis_1.1.0.59_1.1.0.61.delta"},
      {DeltaPath(exe_delta), "tarnpro/TarnProSis_1.1.0.59_1.1.0.61.delta2"},
      {DependencyServerPath(kDependencyFiles[0]), "firebird/win64/gbak.exe"},
      {DependencyServerPath(kDependencyFiles[2]), "firebird/win64/fbclient.dll"},
      {DependencyServerPath(kDependencyFiles[4]), "sqlite/win64/sqlite3.def"},
      {std::string(kRemoteUpdateFolder) + kManifestName, kManifestPath},
      {std::string(kRemoteUpdateFolder) + kReleaseName, kReleasePath},
      {std::string(kReleasePath) + kSignatureSuffix, kReleaseSignaturePath},
  };
  for (const auto& [made, expected] : cases) EXPECT_EQ(made, expected);
  EXPECT_EQ(EntryIndexOf("TarnPro"), kLauncherEntry);
  // One letter away from TarnProSis is no entry, and kEntryCount is the answer for a name not
  // found.
  EXPECT_EQ(EntryIndexOf("TarnProSys"), kEntryCount);
  EXPECT_FALSE(kDependencyFiles[4].signature_required);
}

// The names the publisher lists and the fleet report reads back are the
// ones the launcher asks for.
TEST(UpdateLayout, ArchiveAndPatchNamesReadBack) {
  const ReleaseDelta delta = Patch("TarnPDV", "1.1.0.50", "1.1.0.58", 1);
  const ReleaseDelta exe_delta = Patch("TarnPDV", "1.1.0.50", "1.1.0.58", 2);
  EXPECT_EQ(ArchiveVersionInName(UpdateArchiveName("TarnPDV", "1.1.0.58"), "TarnPDV"), "1.1.0.58");
  EXPECT_EQ(PatchTargetInName(DeltaFileName(delta), "TarnPDV"), "1.1.0.58");
  EXPECT_EQ(PatchTargetInName(DeltaFileName(exe_delta), "TarnPDV"), "1.1.0.58");
  EXPECT_TRUE(IsPatchFileName(DeltaFileName(delta)));
  EXPECT_TRUE(IsPatchFileName(DeltaFileName(exe_delta)));
  // In turn: an empty version, no version, a further ending, a longer entry name, another entry,
  // and a patch.
  const char* not_archives[] = {
      "TarnPDV_.zip",          "TarnPDV.zip",          "TarnPDV_1.1.0.58.zip.part",
      "TarnPDVX_1.1.0.58.zip", "TarnPro_1.1.0.58.zip", "TarnPDV_1.1.0.50_1.1.0.58.delta"};
  for (const char* name : not_archives) {
    EXPECT_EQ(ArchiveVersionInName(name, "TarnPDV"), std::nullopt) << name;
  }
  // A patch name needs both versions, so a single version or an empty target yields nothing. The
  // last name is well formed and fails only because it belongs to another entry.
  const char* not_patches[] = {"TarnPDV_1.1.0.58.delta", "TarnPDV_1.1.0.50_.delta2",
                               "TarnPDV_1.1.0.50_1.1.0.58.delta.part", "TarnPDV_1.1.0.58.zip",
                               "TarnProSis_1.1.0.50_1.1.0.58.delta"};
  for (const char* name : not_patches) {
    EXPECT_EQ(PatchTargetInName(name, "TarnPDV"), std::nullopt) << name;
  }
  EXPECT_FALSE(IsPatchFileName("TarnPDV_1.1.0.50_1.1.0.58.delta.part"));
}

}  // namespace
}  // namespace tarnpro
