#include "base/process_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/platform.h"
#include "support/child_process.h"
#include "support/process_priority.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::TempDir;

void CopyHelper(const std::string& to) {
  std::filesystem::copy_file(PathFromUtf8(test_support::ProcessHelperPath()), PathFromUtf8(to));
}

// Waits for the file a started helper writes; empty when none came.
std::string AwaitMark(const std::string& mark) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!FileExists(mark)) {
    if (std::chrono::steady_clock::now() > deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return test_support::ReadFile(mark);
}

TEST(ProcessStart, StartsTheProgramAtAPathWithBlanksNeverAPrefix) {
  TempDir root;
  const std::string folder =
      root.file("Su\xC3\xADte Tarn") + kPathSeparator + "\xC3\x81rea de Trabalho";
  std::filesystem::create_directories(PathFromUtf8(folder));
  const std::string program = folder + kPathSeparator + "TarnProSis.exe";
  CopyHelper(program);
  // Programs at the prefixes a blank would cut the path at.
  const std::string decoys[] = {
      root.file("Su\xC3\xADte"), root.file("Su\xC3\xADte.exe"),
      root.file("Su\xC3\xADte Tarn") + kPathSeparator + "\xC3\x81rea",
      root.file("Su\xC3\xADte Tarn") + kPathSeparator + "\xC3\x81rea.exe"};
  for (const std::string& decoy : decoys) CopyHelper(decoy);

  MakeSystemProcessStarter()->Start(program);

  const std::string mark = AwaitMark(program + ".ran");
  for (const std::string& decoy : decoys) EXPECT_FALSE(FileExists(decoy + ".ran")) << decoy;
  ASSERT_FALSE(mark.empty()) << "the program did not run";
  // No arguments; the current folder is the starter's, not the program's.
  EXPECT_NE(mark.find("argc=1\n"), std::string::npos) << mark;
  EXPECT_NE(mark.find("cwd=" + Utf8FromPath(std::filesystem::current_path()) + "\n"),
            std::string::npos)
      << mark;
}

// The main program runs at normal priority even when the launcher was
// started below it, as scheduled tasks are.
TEST(ProcessStart, TheProgramRunsAtNormalPriority) {
  TempDir dir;
  const std::string program = dir.file("TarnProSis.exe");
  CopyHelper(program);
  {
    test_support::BelowNormalPriority lowered;
    MakeSystemProcessStarter()->Start(program);
  }
  const std::string mark = AwaitMark(program + ".ran");
  ASSERT_FALSE(mark.empty()) << "the program did not run";
  EXPECT_NE(mark.find("priority=" + test_support::NormalPriority() + "\n"), std::string::npos)
      << mark;
}

TEST(ProcessStart, RefusedStartRaisesErrorWithPathAndCode) {
  TempDir dir("Pasta \xC3\xBAnica");
  const std::string garbage = dir.file("Lixo.exe");
  test_support::WriteFile(garbage, "isto nao e um programa\n");
#if defined(TARNPRO_POSIX)
  std::filesystem::permissions(PathFromUtf8(garbage), std::filesystem::perms::owner_all);
#endif
  const std::string plain = dir.file("Texto.exe");
  test_support::WriteFile(plain, "MZ");
  const std::string missing = dir.file("Falta.exe");
  for (const std::string& path : {garbage, plain, missing}) {
    try {
      MakeSystemProcessStarter()->Start(path);
      ADD_FAILURE() << "started " << path;
    } catch (const Error& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find("\"" + path + "\""), std::string::npos) << text;
      EXPECT_NE(text.find("erro "), std::string::npos) << text;
      EXPECT_EQ(text.find("erro 0 "), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace tarnpro
