#include "update/release_revert.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/version_numbers.h"

namespace tarnpro {
namespace {

// One entry, TarnProSis, installed at `installed` and published (after the
// rollout) as `published`, against a release file that halted 1.1.0.61 and
// 1.1.0.58, lists 1.1.0.57 at 100 % and took the entry back to 1.1.0.55.
struct Case {
  const char* label;
  std::string installed;  // "0": the executable is missing
  std::string published;  // the manifest's line as the rollout left it
  bool revert_line;       // the release file carries the revert
  bool taken_back;
  std::string offered;  // the published version text afterwards
};

const Case kCases[] = {
    {"OnTheHaltedVersion", "1.1.0.61", "1.1.0.55", true, true, "1.1.0.55"},
    {"OnAnotherHaltedVersion", "1.1.0.58", "1.1.0.55", true, true, "1.1.0.55"},
    {"OnTheRevertedVersion", "1.1.0.55", "1.1.0.55", true, false, ""},
    {"OnAnOlderVersion", "1.1.0.50", "1.1.0.55", true, false, ""},
    {"OnANewerVersionNotHalted", "1.1.0.57", "1.1.0.55", true, false, ""},
    {"OnANewerVersionTheReleaseDoesNotList", "1.1.0.70", "1.1.0.55", true, false, ""},
    // 1.2.0.0 reads 1200 and 1.1.0.9 beside 1.1.0.10: the update decision's
    // own test, digits and fields, decides what is newer.
    {"HaltedButOlderByTheFields", "1.1.0.9", "1.1.0.10", true, false, ""},
    {"ExecutableMissing", "0", "1.1.0.55", true, false, "1.1.0.55"},
    {"WithoutTheRevertLine", "1.1.0.61", "1.1.0.55", false, false, "1.1.0.55"},
    {"TheManifestNamesAnotherVersion", "1.1.0.61", "1.1.0.62", true, false, "1.1.0.62"},
    {"TheRolloutWithheldTheVersion", "1.1.0.61", "", true, false, ""},
};

class Revert : public ::testing::TestWithParam<Case> {};

TEST_P(Revert, TakesBackOnlyAHaltedNewerVersion) {
  const Case& c = GetParam();
  SystemTable table;
  table.entry_count = 1;
  table.entry_names = {"TarnProSis"};
  table.local_version_texts = {c.installed};
  table.local_version_numbers = {VersionNumber(c.installed)};
  table.remote_version_texts = {c.published};
  ReleaseFile release;
  release.rollouts = {{"TarnProSis", "1.1.0.61", 0, true},
                      {"TarnProSis", "1.1.0.58", 0, true},
                      {"TarnProSis", "1.1.0.9", 0, true},
                      {"TarnProSis", "1.1.0.57", 100, false},
                      {"TarnProSis", "1.1.0.55", 100, false}};
  const std::string reverted = c.published == "1.1.0.10" ? "1.1.0.10" : "1.1.0.55";
  if (c.revert_line) release.reverts = {{"TarnProSis", reverted}};

  ApplyRevert(table, release);
  EXPECT_EQ(TakenBack(table, 0), c.taken_back);
  EXPECT_EQ(table.remote_version_texts[0], c.offered);
}

INSTANTIATE_TEST_SUITE_P(Cases, Revert, ::testing::ValuesIn(kCases), [](const auto& param_info) {
  return std::string(param_info.param.label);
});

TEST(Revert, ATableThatNeverSawARevertTakesNothingBack) {
  SystemTable table;
  table.entry_count = 4;
  for (int entry = 0; entry < 4; ++entry) EXPECT_FALSE(TakenBack(table, entry));
}

}  // namespace
}  // namespace tarnpro
