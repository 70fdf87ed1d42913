/*
 * Checks the installation file through its public functions, on real files in temporary folders
 * and on texts handed straight to the parser. The file tests follow one id from an empty folder
 * through drawing, rereading and recording an outcome, comparing exact bytes. Others hold that the
 * neighbouring state file stays untouched and that a failed write yields no id. Each test makes
 * its own folder, so none depends on another's leftovers.
 */
#include "config/installation_file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/platform.h"
#include "config/release_state.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;

constexpr const char* kId = "5f0c2a9e41d7b8c3e6a1d4f7b2c5e809";

TEST(InstallationFile, TheIdIsDrawnOnceAndKept) {
  TempDir dir("instalacao");
  const std::string base = dir.path() + kPathSeparator;
  // Reading alone must not draw an id: a folder without the file gives two empty fields.
  EXPECT_EQ(ReadInstallationFacts(base), InstallationFacts{});
  const InstallationFacts first = InstallationFactsWithId(base);
  ASSERT_EQ(first.id.size(), 32u);
  // The second call must take the id from the file; a fresh draw would differ from the first.
  EXPECT_EQ(InstallationFactsWithId(base), first);
  EXPECT_TRUE(RecordLastUpdate(base, "installed"));
  // Comparing whole bytes fixes the line order and the CR LF endings, and shows that recording an
  // outcome kept the id.
  EXPECT_EQ(ReadFile(base + "TarnPro.instalacao"),
            "TarnPro instalacao 1\r\nid " + first.id + "\r\nlast installed\r\n");
  // Another installation draws another id.
  TempDir other("instalacao");
  EXPECT_NE(InstallationFactsWithId(other.path() + kPathSeparator).id, first.id);
}

// A malformed field comes back empty without failing the parse; a wrong first line voids the id
// below it.
TEST(InstallationFile, ReadsOnlyWellFormedFields) {
  const struct {
    const char* label;
    std::string text;
    InstallationFacts facts;
  } cases[] = {
      {"both",
       std::string("TarnPro instalacao 1\r\nid ") + kId + "\r\nlast current\r\n",
       {kId, "current"}},
      {"LF and blanks",
       std::string("TarnPro instalacao 1\n  id ") + kId + "  \n\nlast x\n",
       {kId, "x"}},
      {"a later launcher's line is skipped",
       std::string("TarnPro instalacao 1\r\nmore 1\r\nid ") + kId + "\r\n",
       {kId, ""}},
      {"a word alone is skipped",
       std::string("TarnPro instalacao 1\r\nflag\r\nid ") + kId + "\r\n",
       {kId, ""}},
      {"an id too short", "TarnPro instalacao 1\r\nid 5f0c\r\n", {}},
      {"an id with capitals",
       "TarnPro instalacao 1\r\nid 5F0C2A9E41D7B8C3E6A1D4F7B2C5E809\r\n",
       {}},
      {"a word that is not one", "TarnPro instalacao 1\r\nlast in/stalled\r\n", {}},
      {"another file", std::string("TarnPro estado 1\r\nid ") + kId + "\r\n", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ParseInstallationFile(c.text), c.facts);
  }
}

// The id lives in its own file: a launcher that reads TarnPro.estado today
// refuses a line it does not know, and must go on reading the state.
TEST(InstallationFile, TheStateFileIsLeftAsOlderLaunchersReadIt) {
  TempDir dir("instalacao");
  const std::string base = dir.path() + kPathSeparator;
  WriteReleaseState(base, ReleaseState{1765843260, 37, {"RWQa"}, std::nullopt, false});
  // Taken before any installation call, so that a changed byte shows below.
  const std::string state = ReadFile(base + "TarnPro.estado");
  InstallationFactsWithId(base);
  RecordLastUpdate(base, "declined");
  EXPECT_EQ(ReadFile(base + "TarnPro.estado"), state);
  // Equal bytes alone would not show that the state can still be read.
  EXPECT_FALSE(ReadReleaseState(base).unreadable);
}

// A folder where the file cannot be written gives no id rather than a new
// one at each start.
TEST(InstallationFile, NoIdWhereNoneCanBeKept) {
  TempDir dir("instalacao");
  // The parent folder is never created, so the write has nowhere to go.
  const std::string missing = dir.file("no such folder") + kPathSeparator;
  EXPECT_EQ(InstallationFactsWithId(missing).id, "");
  EXPECT_FALSE(RecordLastUpdate(missing, "installed"));
}

}  // namespace
}  // namespace tarnpro
