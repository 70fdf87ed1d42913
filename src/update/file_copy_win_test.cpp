#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/fs_utf8.h"
#include "base/wide_text_win.h"
#include "base/win_handle.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "update/file_copy.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// An installed program that another process holds open (as a running one,
// or an antivirus scanning it, does): the copy fails and says so in the
// system's words.
TEST(CopyFileKeepingTimeWin, ALockedTargetSaysItIsInUse) {
  TempDir dir;
  WriteFile(dir.file("novo.exe"), "new");
  WriteFile(dir.file("TarnPDV.exe"), "old executable");
  const UniqueHandle held =
      OwnValidHandle(CreateFileW(WideFromUtf8(dir.file("TarnPDV.exe")).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  std::string failure;
  EXPECT_FALSE(CopyFileKeepingTime(dir.file("novo.exe"), dir.file("TarnPDV.exe"), &failure));
  // Windows refuses the rename over an open file as access denied or, for
  // some openers, as a sharing violation.
  EXPECT_TRUE(failure.find(SystemErrorText(ERROR_ACCESS_DENIED)) != std::string::npos ||
              failure.find(SystemErrorText(ERROR_SHARING_VIOLATION)) != std::string::npos)
      << failure;
  EXPECT_NE(failure.find("TarnPDV.exe"), std::string::npos) << failure;
  EXPECT_EQ(ReadFile(dir.file("TarnPDV.exe")), "old executable");
}

}  // namespace
}  // namespace tarnpro
