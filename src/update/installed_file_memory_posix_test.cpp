// What the launcher reads of an installed executable takes the same memory
// whatever its size: its version, and a patch applied to it. Each runs in a
// child process whose address space is capped at 256 MiB above what it uses
// already, with an executable grown to 1 GiB by a sparse tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/fs_utf8.h"
#include "formats/delta_patch.h"
#include "formats/pe_version_reader.h"
#include "signature/crypto.h"
#include "support/address_space_cap_posix.h"
#include "support/deflated.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "update/delta_apply.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr std::uintmax_t kGibibyte = std::uintmax_t{1} << 30;
constexpr std::size_t kCap = std::size_t{256} << 20;

// The fixture program with a sparse tail up to 1 GiB.
std::string LargeExecutable(const TempDir& dir) {
  const std::string path = dir.file("TarnProSis.exe");
  WriteFile(path, ReadFile(test_support::FixtureProgram("old/TarnProSis.exe")));
  std::filesystem::resize_file(PathFromUtf8(path), kGibibyte);
  return path;
}

TEST(InstalledFileMemory, TheVersionOfAGibibyteExecutable) {
  TempDir dir;
  const std::string path = LargeExecutable(dir);
  EXPECT_EXIT(
      {
        if (!test_support::CapAddressSpace(kCap)) std::_Exit(2);
        std::_Exit(ReadVersionText(path) == "1.1.0.50" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InstalledFileMemory, APatchFromAGibibyteExecutable) {
  TempDir dir;
  const std::string source = LargeExecutable(dir);
  // The target: the source's last 64 KiB (zeros of the sparse tail), so
  // that the instructions read near the end of the 1 GiB.
  const std::int64_t size = static_cast<std::int64_t>(kGibibyte);
  const std::string zeros(65536, '\0');
  const std::string control = DeltaInstructionBytes({size - 65536, 65536, 0});
  const std::string diff = DeltaDiffRuns(zeros);
  DeltaHeader header;
  header.source_size = size;
  header.source_blake2b = Blake2b512OfFile(source);
  header.target_size = 65536;
  Blake2b target_hash(kDeltaDigestBytes);
  target_hash.Update(zeros);
  header.target_blake2b = target_hash.Final();
  const std::string streams[] = {test_support::Deflated(control), test_support::Deflated(diff),
                                 test_support::Deflated("")};
  header.control_bytes = static_cast<std::int64_t>(streams[0].size());
  header.diff_bytes = static_cast<std::int64_t>(streams[1].size());
  header.extra_bytes = static_cast<std::int64_t>(streams[2].size());
  const std::string patch = DeltaHeaderBytes(header) + streams[0] + streams[1] + streams[2];
  WriteFile(dir.file("p.delta"), patch);
  Blake2b patch_hash(kDeltaDigestBytes);
  patch_hash.Update(patch);
  const DeltaApplyJob job{.source_path = source,
                          .patch_path = dir.file("p.delta"),
                          .target_path = dir.file("out.exe"),
                          .patch = {static_cast<std::int64_t>(patch.size()), patch_hash.Final()},
                          .source = {size, header.source_blake2b},
                          .target = {65536, header.target_blake2b}};
  EXPECT_EXIT(
      {
        if (!test_support::CapAddressSpace(kCap)) std::_Exit(2);
        const std::string why = ApplyDeltaFile(job);
        if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
        std::_Exit(why.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(dir.file("out.exe")), zeros);
}

}  // namespace
}  // namespace tarnpro
