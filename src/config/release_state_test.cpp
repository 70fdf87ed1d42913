#include "config/release_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/fs_utf8.h"
#include "base/platform.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

TEST(ReleaseState, WrittenWholeAndReadBack) {
  TempDir dir("estado");
  const std::string base = dir.path() + kPathSeparator;
  EXPECT_EQ(ReadReleaseState(base), ReleaseState{});
  const ReleaseState state{1765843260, 37, {"RWQa", "RWQb"}};
  WriteReleaseState(base, state);
  EXPECT_EQ(ReadFile(base + "TarnPro.estado"),
            "TarnPro estado 1\r\nserial 1765843260\r\nbucket 37\r\nkey RWQa\r\nkey RWQb\r\n");
  EXPECT_EQ(ReadReleaseState(base), state);
  // Nothing but the state file is left beside it.
  std::set<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(PathFromUtf8(dir.path()))) {
    names.insert(Utf8FromPath(item.path().filename()));
  }
  EXPECT_EQ(names, std::set<std::string>{"TarnPro.estado"});
}

TEST(ReleaseState, AnythingButAStateFileMeansNeverSeen) {
  TempDir dir("estado");
  const std::string base = dir.path() + kPathSeparator;
  const std::vector<std::string> damaged = {
      "",
      "TarnPro estado 2\r\nserial 5\r\n",
      "TarnPro estado 1\r\nserial cinco\r\n",
      "TarnPro estado 1\r\nbucket 100\r\n",
      "TarnPro estado 1\r\nbucket -1\r\n",
      "TarnPro estado 1\r\nserial 5\r\nunknown 1\r\n",
      "TarnPro estado 1\r\nkey \r\n",
      std::string("TarnPro estado 1\r\nserial 5") + std::string(70000, '0') + "\r\n",
      "\xff\xfeT\0a\0",
  };
  for (const std::string& text : damaged) {
    WriteFile(base + "TarnPro.estado", text);
    EXPECT_EQ(ReadReleaseState(base), ReleaseState{}) << text.substr(0, 40);
  }
  // A folder where the file belongs reads as nothing and cannot be replaced.
  std::filesystem::remove(PathFromUtf8(base + "TarnPro.estado"));
  std::filesystem::create_directory(PathFromUtf8(base + "TarnPro.estado"));
  EXPECT_EQ(ReadReleaseState(base), ReleaseState{});
  EXPECT_ANY_THROW(WriteReleaseState(base, ReleaseState{1, 1, {}}));
}

TEST(ReleaseState, BucketsSpreadOverTheWholeRange) {
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int bucket = DrawRolloutBucket();
    ASSERT_GE(bucket, 0);
    ASSERT_LE(bucket, 99);
    seen.insert(bucket);
  }
  EXPECT_GT(seen.size(), 90u);
}

}  // namespace
}  // namespace tarnpro
