/*
 * Builds patches by hand, damages them and runs ApplyDeltaFile on real files. A HandPatch turns
 * source, target and steps into streams and then into patch bytes; Files writes the source and
 * patch to a folder of its own and fills the job with their true sizes and digests. A case may
 * alter the steps or streams, the finished bytes or the listing, in that order, so that the fault
 * reaches the check it is meant for. Success must leave the target without a part file, and a
 * refusal must leave neither.
 */
#include "update/delta_apply.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "formats/delta_patch.h"
#include "signature/crypto.h"
#include "support/deflated.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Gives the 64 raw bytes, not hex, as FileContent holds them.
std::string Digest(const std::string& bytes) {
  Blake2b hash(64);
  hash.Update(bytes);
  return hash.Final();
}

std::string Bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // Adding i >> 7 shifts the pattern every 128 bytes; without it the bytes would repeat every 256.
  // With seed 131, byte 2 is 262 & 0xff = 6 and byte 128 is 129.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * seed + (i >> 7)) & 0xff);
  return bytes;
}

// A patch put together by hand: its header (from the files it names), its
// instructions and its three raw streams, each compressed whole unless a
// case replaces the compressed form.
struct HandPatch {
  std::string source;
  std::string target;
  // A step moves the source position by seek, counted from where the last add ended, then takes
  // add bytes from the source plus diff, and extra bytes as they are.
  std::vector<DeltaInstruction> steps;
  std::string diff;
  std::string extra;
  std::string control_z, diff_z, extra_z;  // set: used as the compressed stream

  // The streams of target from the steps, done right.
  void FillStreams() {
    // at is the position in the source and out the one in the target. The steps must stay inside
    // both strings, since neither index is checked; the streams are appended to, so they must
    // start empty.
    std::int64_t at = 0, out = 0;
    for (const DeltaInstruction& s : steps) {
      at += s.seek;
      for (std::int64_t i = 0; i < s.add; ++i) {
        // The difference wraps to one byte: a target byte of 1 over a source byte of 2 stores
        // 0xff, and adding it back gives 1.
        diff += static_cast<char>(target[out + i] - source[at + i]);
      }
      at += s.add;
      out += s.add;
      extra += target.substr(out, s.extra);
      out += s.extra;
    }
  }

  std::string Bytes() const {
    std::string control;
    for (const DeltaInstruction& s : steps) control += DeltaInstructionBytes(s);
    // An empty replacement means none was set, so a case cannot ask for an empty compressed
    // stream.
    const std::string c = control_z.empty() ? test_support::Deflated(control) : control_z;
    const std::string d = diff_z.empty() ? test_support::Deflated(DeltaDiffRuns(diff)) : diff_z;
    const std::string e = extra_z.empty() ? test_support::Deflated(extra) : extra_z;
    const DeltaHeader header{
        static_cast<std::int64_t>(source.size()), Digest(source),
        static_cast<std::int64_t>(target.size()), Digest(target),
        static_cast<std::int64_t>(c.size()),      static_cast<std::int64_t>(d.size()),
        static_cast<std::int64_t>(e.size())};
    return DeltaHeaderBytes(header) + c + d + e;
  }
};

// A point release: the old build with a changed run, bytes moved and bytes added.
HandPatch PointRelease() {
  HandPatch p;
  p.source = Bytes(200 * 1024, 131);
  // 150 KiB kept, 8 new bytes, then 60 KiB taken from an earlier offset of the source.
  p.target = p.source.substr(0, 150 * 1024) + "new code" + p.source.substr(100 * 1024, 60 * 1024);
  p.target[1000] ^= 0x5a;
  // The first step leaves the source position at 150 KiB; seeking back 50 KiB puts the second add
  // at 100 KiB, ending at 160 KiB. The target is then full at 210 KiB plus 8 bytes.
  p.steps = {{0, 150 * 1024, 8}, {-50 * 1024, 60 * 1024, 0}};
  p.FillStreams();
  return p;
}

struct Files {
  TempDir dir;
  DeltaApplyJob job;

  // Writes the installed source and the patch; lists them as given.
  Files(const HandPatch& p, const std::string& patch_bytes) {
    WriteFile(dir.file("TarnPDV.exe.installed"), p.source);
    WriteFile(dir.file("a.delta"), patch_bytes);
    job.source_path = dir.file("TarnPDV.exe.installed");
    job.patch_path = dir.file("a.delta");
    job.target_path = dir.file("TarnPDV.exe");
    // Listed from the bytes as passed, damaged or not, so the patch file's size and digest check
    // passes unless a case alters the listing.
    job.patch = {static_cast<std::int64_t>(patch_bytes.size()), Digest(patch_bytes)};
    job.source = {static_cast<std::int64_t>(p.source.size()), Digest(p.source)};
    job.target = {static_cast<std::int64_t>(p.target.size()), Digest(p.target)};
  }
};

TEST(DeltaApply, APointReleaseGivesTheTargetThroughAPartFile) {
  const HandPatch p = PointRelease();
  Files files(p, p.Bytes());
  EXPECT_EQ(ApplyDeltaFile(files.job), "");
  EXPECT_EQ(ReadFile(files.job.target_path), p.target);
  EXPECT_FALSE(FileExists(files.job.target_path + ".part"));
  // An empty target and an empty source are patches too.
  HandPatch empty;
  empty.source = "";
  empty.target = "whole new";
  // Nothing is added from the source; all nine bytes come from the extra stream.
  empty.steps = {{0, 0, 9}};
  empty.FillStreams();
  Files from_nothing(empty, empty.Bytes());
  EXPECT_EQ(ApplyDeltaFile(from_nothing.job), "");
  EXPECT_EQ(ReadFile(from_nothing.job.target_path), "whole new");
}

// Every malformed patch is refused with its reason, leaving neither the target
// nor its part file. Each case is listed with its own true digest unless it
// says otherwise, so the applier's own checks are what refuse it.
TEST(DeltaApply, MalformedPatchesAreRefusedAndLeaveNothing) {
  struct Case {
    const char* label;
    std::function<void(HandPatch&)> change;                 // before the bytes are made
    std::function<void(std::string&)> bytes = nullptr;      // after, listed so
    std::function<void(DeltaApplyJob&)> listing = nullptr;  // what the release file says
    const char* reason;
  };
  // Runs after PointRelease has filled the streams, so only the control stream changes and diff
  // and extra still fit the old steps.
  const auto set_step = [](std::size_t index, DeltaInstruction step) {
    return [index, step](HandPatch& p) { p.steps[index] = step; };
  };
  // The seeks in step 1 start from 150 KiB in a source of 200 KiB. Seeking 50 KiB on lands exactly
  // on the end, which is allowed, so the 60 KiB add is what fails; seeking back 151 KiB lands at
  // -1 KiB. The cases with kMax test the bounds where a plain sum would overflow.
  const std::vector<Case> cases = {
      {"negative add", set_step(1, {-50 * 1024, -1, 0}), nullptr, nullptr, "negative length"},
      {"negative extra", set_step(0, {0, 150 * 1024, -8}), nullptr, nullptr, "negative length"},
      {"add past the target", set_step(1, {-50 * 1024, 200 * 1024, 0}), nullptr, nullptr,
       "past the target"},
      {"add past the end of the source", set_step(1, {50 * 1024, 60 * 1024, 0}), nullptr, nullptr,
       "reads past the source"},
      {"extra past the target", set_step(0, {0, 150 * 1024, kMax}), nullptr, nullptr,
       "past the target"},
      {"lengths that overflow", set_step(0, {0, kMax, kMax}), nullptr, nullptr, "past the target"},
      {"seek before the source", set_step(1, {-151 * 1024, 1, 0}), nullptr, nullptr,
       "seeks outside"},
      {"seek that overflows", set_step(1, {kMax, 1, 0}), nullptr, nullptr, "seeks outside"},
      {"seek to the lowest number", set_step(1, {std::numeric_limits<std::int64_t>::min(), 1, 0}),
       nullptr, nullptr, "seeks outside"},
      {"an empty step",
       [](HandPatch& p) {
         p.steps.insert(p.steps.begin() + 1, {5, 0, 0});
       },
       nullptr, nullptr, "adds nothing"},
      {"control stream too short", [](HandPatch& p) { p.steps.pop_back(); }, nullptr, nullptr,
       "control stream ends"},
      {"a step left over",
       [](HandPatch& p) {
         p.steps.push_back({0, 1, 0});
       },
       nullptr, nullptr, "control stream holds more"},
      {"diff stream short", [](HandPatch& p) { p.diff.resize(p.diff.size() - 1); }, nullptr,
       nullptr, "diff stream ends"},
      {"extra stream longer", [](HandPatch& p) { p.extra += "x"; }, nullptr, nullptr,
       "extra stream holds more"},
      {"extra stream cut",
       [](HandPatch& p) { p.extra_z = test_support::Deflated(p.extra).substr(0, 6); }, nullptr,
       nullptr, "extra stream is cut short"},
      {"a diff run of no bytes",
       [](HandPatch& p) {
         p.diff_z = test_support::Deflated(std::string(2, '\0') + DeltaDiffRuns(p.diff));
       },
       nullptr, nullptr, "a diff run of no bytes"},
      {"a diff run past the target",
       [](HandPatch& p) { p.diff_z = test_support::Deflated(DeltaDiffRuns(p.diff) + "\x05"); },
       nullptr, nullptr, "diff stream holds more"},
      {"a number of eleven bytes",
       [](HandPatch& p) { p.control_z = test_support::Deflated(std::string(10, '\x80') + '\x01'); },
       nullptr, nullptr, "control stream is too long"},
      {"a number past 64 bits",
       [](HandPatch& p) { p.control_z = test_support::Deflated(std::string(9, '\xff') + '\x02'); },
       nullptr, nullptr, "control stream is too long"},
      {"diff stream garbage", [](HandPatch& p) { p.diff_z = std::string(40, '\x07'); }, nullptr,
       nullptr, "diff stream is damaged"},
      {"bytes after a stream",
       [](HandPatch& p) { p.extra_z = test_support::Deflated(p.extra) + "zz"; }, nullptr, nullptr,
       "extra stream has bytes after its end"},
      {"another magic", nullptr, [](std::string& b) { b[8] = 'X'; }, nullptr,
       "not a TarnPro patch"},
      {"shorter than a header", nullptr, [](std::string& b) { b.resize(100); }, nullptr,
       "shorter than its header"},
      {"stream sizes past the file", nullptr, [](std::string& b) { b.pop_back(); }, nullptr,
       "longer than the file"},
      {"bytes after the streams", nullptr, [](std::string& b) { b += "x"; }, nullptr,
       "bytes after its streams"},
      {"stream size out of range", nullptr, [](std::string& b) { b[183] = '\x80'; }, nullptr,
       "out of range"},
      {"target digest in the header wrong", nullptr, [](std::string& b) { b[100] ^= 1; },
       [](DeltaApplyJob& j) { j.target.blake2b_512[4] ^= 1; }, "not the listed target"},
      {"made for another source", nullptr, nullptr,
       [](DeltaApplyJob& j) { j.source.blake2b_512[0] ^= 1; }, "header names other files"},
      {"tampered on the way", nullptr, nullptr,
       [](DeltaApplyJob& j) { j.patch.blake2b_512[9] ^= 1; }, "digest differs"},
      {"truncated on the way", nullptr, nullptr, [](DeltaApplyJob& j) { j.patch.size += 10; },
       "listed size"},
  };
  for (const Case& c : cases) {
    HandPatch p = PointRelease();
    if (c.change) c.change(p);
    std::string bytes = p.Bytes();
    if (c.bytes) c.bytes(bytes);
    // Source and target come from an undamaged release, so the listing names the right files
    // whatever was done to the patch.
    Files files(PointRelease(), bytes);
    // Altered last, over the true listing. In the case of the wrong target digest, b[100] is byte
    // 4 of the digest in the header, and the listing gets the same bit flipped. The two then
    // agree, the header check passes, and the mismatch shows only once the whole target has been
    // hashed.
    if (c.listing) c.listing(files.job);
    const std::string reason = ApplyDeltaFile(files.job);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.label << ": \"" << reason << "\"";
    EXPECT_FALSE(FileExists(files.job.target_path)) << c.label;
    EXPECT_FALSE(FileExists(files.job.target_path + ".part")) << c.label;
  }
}

TEST(DeltaApply, AnInstalledFileThatChangedIsRefused) {
  const HandPatch p = PointRelease();
  Files files(p, p.Bytes());
  std::string other = p.source;
  // Same size, so it is the digest that differs; the longer file below already fails on its size.
  other[7] ^= 1;
  WriteFile(files.job.source_path, other);
  EXPECT_NE(ApplyDeltaFile(files.job).find("installed file changed"), std::string::npos);
  WriteFile(files.job.source_path, p.source + "x");
  EXPECT_NE(ApplyDeltaFile(files.job).find("installed file changed"), std::string::npos);
  EXPECT_FALSE(FileExists(files.job.target_path));
}

TEST(DeltaApply, ADiskThatFillsLeavesNoPartFile) {
  test_support::SmallDiskDir disk;
  if (disk.path().empty()) GTEST_SKIP() << disk.why_missing();
  HandPatch big;
  big.source = Bytes(64 * 1024, 77);
  // 256 KiB more than the whole disk, so the target cannot fit even when the disk is empty.
  big.target = Bytes(static_cast<std::size_t>(test_support::SmallDiskDir::size()) + 256 * 1024, 13);
  // The 64 KiB added and the extra length sum to the target size, so the patch itself is valid and
  // the full disk is what stops it.
  big.steps = {{0, 64 * 1024, static_cast<std::int64_t>(big.target.size()) - 64 * 1024}};
  big.FillStreams();
  Files files(big, big.Bytes());
  // Only the target goes to the small disk; the source and patch stay in the temporary folder.
  files.job.target_path = disk.file("TarnPDV.exe");
  // Told apart from a patch at fault: the caller keeps the patch and tells
  // the user the disk is full.
  EXPECT_THROW(ApplyDeltaFile(files.job), DiskFullError);
  EXPECT_FALSE(FileExists(files.job.target_path + ".part"));
  EXPECT_FALSE(FileExists(files.job.target_path));
}

}  // namespace
}  // namespace tarnpro
