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
  const ReleaseState state{1765843260, 37, {"RWQa", "RWQb"}, std::nullopt, false};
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

TEST(ReleaseState, ReadAsAPersonMaySaveIt) {
  TempDir dir("estado");
  const std::string base = dir.path() + kPathSeparator;
  const std::string digest(128, 'c');
  const ReleaseState expected{1765843260, 37, {"RWQa"}, digest, false};
  const std::string lines[] = {"TarnPro estado 1", "serial 1765843260", "digest " + digest,
                               "bucket 37", "key RWQa"};
  std::string lf, crlf;
  for (const std::string& line : lines) {
    lf += line + "\n";
    crlf += line + "\r\n";
  }
  std::string utf16 = "\xff\xfe";
  for (const char c : crlf) utf16 += std::string{c, '\0'};
  for (const std::string& text :
       {crlf, lf, "\xEF\xBB\xBF" + crlf, crlf + "\r\n\r\n", "\r\n" + lf + "  \n",
        "  TarnPro estado 1 \r\nserial\t1765843260\r\ndigest " + digest +
            "\r\nbucket  37 \r\nkey RWQa\t\r\n",
        utf16}) {
    WriteFile(base + "TarnPro.estado", text);
    EXPECT_EQ(ReadReleaseState(base), expected) << text.substr(0, 30);
  }
}

TEST(ReleaseState, ATextThatIsNoStateFileIsUnreadableNotNeverSeen) {
  TempDir dir("estado");
  const std::string base = dir.path() + kPathSeparator;
  ReleaseState unreadable;
  unreadable.unreadable = true;
  const std::vector<std::string> damaged = {
      "",
      "\xEF\xBB\xBF",
      "TarnPro estado 2\r\nserial 5\r\n",
      "TarnPro estado 1\r\nserial cinco\r\n",
      "TarnPro estado 1\r\nbucket 100\r\n",
      "TarnPro estado 1\r\nbucket 150\r\n",
      "TarnPro estado 1\r\nbucket -1\r\n",
      "TarnPro estado 1\r\nserial 5\r\nunknown 1\r\n",
      "TarnPro estado 1\r\nkey \r\n",
      "TarnPro estado 1\r\nserial\r\n",
      "\r\n  \r\n",
      "TarnPro estado 1\r\ndigest abc\r\n",
      std::string("TarnPro estado 1\r\nserial 5") + std::string(70000, '0') + "\r\n",
      "\xff\xfeT\0a\0",
  };
  for (const std::string& text : damaged) {
    WriteFile(base + "TarnPro.estado", text);
    EXPECT_EQ(ReadReleaseState(base), unreadable) << text.substr(0, 40);
  }
  // Only a missing file is never seen.
  std::filesystem::remove(PathFromUtf8(base + "TarnPro.estado"));
  EXPECT_EQ(ReadReleaseState(base), ReleaseState{});
  // A folder where the file belongs cannot be read, nor replaced.
  std::filesystem::create_directory(PathFromUtf8(base + "TarnPro.estado"));
  EXPECT_EQ(ReadReleaseState(base), unreadable);
  EXPECT_ANY_THROW(WriteReleaseState(base, ReleaseState{1, 1, {}, std::nullopt, false}));
}

TEST(ReleaseState, TheStableBucketDependsOnTheMachineAndTheFolderOnly) {
  const int bucket = StableRolloutBucket("CAIXA-01", "C:\\Tarn\\");
  EXPECT_EQ(StableRolloutBucket("caixa-01", "c:\\tarn\\"), bucket);
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) {
    const int other = StableRolloutBucket("CAIXA-" + std::to_string(i), "C:\\Tarn\\");
    ASSERT_GE(other, 0);
    ASSERT_LE(other, 99);
    seen.insert(other);
  }
  EXPECT_GT(seen.size(), 60u);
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
