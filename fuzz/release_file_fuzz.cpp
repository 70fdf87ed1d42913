// The signed release file from the update server: the parser either returns
// a release or raises Error, never crashes; what it returns is well formed
// and survives being written and read again unchanged, so the publishing
// tool and the launcher always agree on what a release says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "formats/release_file.h"
#include "fuzz_check.h"

namespace {

// Compares entry by entry in list order. With both end iterators given, lists of different lengths
// are unequal instead of being read past the shorter one's end.
bool SameEntries(const std::vector<tarnpro::ReleaseFileEntry>& a,
                 const std::vector<tarnpro::ReleaseFileEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.path == y.path && x.size == y.size && x.blake2b_hex == y.blake2b_hex;
  });
}

bool SameFiles(const tarnpro::ReleaseFile& a, const tarnpro::ReleaseFile& b) {
  return SameEntries(a.files, b.files) && SameEntries(a.previous_files, b.previous_files);
}

bool SameRollouts(const tarnpro::ReleaseFile& a, const tarnpro::ReleaseFile& b) {
  return std::equal(a.rollouts.begin(), a.rollouts.end(), b.rollouts.begin(), b.rollouts.end(),
                    [](const auto& x, const auto& y) {
                      // The halted flags are compared first, so in the last term x.halted speaks
                      // for both sides. Two halted rollouts match even with percents 0 and 50,
                      // while two running ones must agree on the percent.
                      return x.entry == y.entry && x.version == y.version && x.halted == y.halted &&
                             (x.halted || x.percent == y.percent);
                    });
}

bool SameDeltas(const tarnpro::ReleaseFile& a, const tarnpro::ReleaseFile& b) {
  return tarnpro::ReleaseText(a).size() == tarnpro::ReleaseText(b).size() &&
         std::equal(a.deltas.begin(), a.deltas.end(), b.deltas.begin(), b.deltas.end(),
                    [](const auto& x, const auto& y) {
                      return x.entry == y.entry && x.from == y.from && x.to == y.to &&
                             x.patch_size == y.patch_size && x.patch_hex == y.patch_hex &&
                             x.source_size == y.source_size && x.source_hex == y.source_hex &&
                             x.target_size == y.target_size && x.target_hex == y.target_hex &&
                             x.format == y.format;
                    });
}

// Runs on the first parse only. The second is covered by comparing it with the first.
void CheckWellFormed(const tarnpro::ReleaseFile& release) {
  FUZZ_CHECK(!release.keys.empty());
  FUZZ_CHECK(release.serial >= 0);
  // The loop must bind by reference: the lookup below is compared by address, and a copy would
  // never match.
  for (const auto& file : release.files) {
    FUZZ_CHECK(file.size >= 0);
    // 128 hex digits are 64 bytes, the length of a full BLAKE2b digest.
    FUZZ_CHECK(file.blake2b_hex.size() == 128);
    FUZZ_CHECK(file.path.find_first_of(" \r\n") == std::string::npos);
    FUZZ_CHECK(release.File(file.path) == &file);  // no path listed twice
  }
  for (const auto& rollout : release.rollouts) {
    // Both ends are allowed, and halted rollouts are held to the range too, although SameRollouts
    // ignores their percent.
    FUZZ_CHECK(rollout.percent >= 0 && rollout.percent <= 100);
  }
  for (const auto& delta : release.deltas) {
    FUZZ_CHECK(delta.patch_size >= 0 && delta.source_size >= 0 && delta.target_size >= 0);
    FUZZ_CHECK(delta.patch_hex.size() == 128 && delta.source_hex.size() == 128 &&
               delta.target_hex.size() == 128);
    // The format is part of the lookup below, so the same entry, from and to may appear twice,
    // once as format 1 and once as format 2.
    FUZZ_CHECK(delta.format == 1 || delta.format == 2);
    // each patch once
    FUZZ_CHECK(release.Delta(delta.entry, delta.from, delta.to, delta.format) == &delta);
  }
  for (const auto& revert : release.reverts) {
    FUZZ_CHECK(release.Revert(revert.entry) == &revert);  // no entry taken back twice
    FUZZ_CHECK(revert.version.find_first_of(" \r\n") == std::string::npos);
  }
  FUZZ_CHECK(!release.channel.empty());
  FUZZ_CHECK(release.channel.find_first_of(" \r\n") == std::string::npos);
  // A file listed and a previous one are accepted; nothing else is.
  for (const auto& file : release.previous_files) {
    FUZZ_CHECK(release.Accepts(file.path, file.size, file.blake2b_hex));
    // One byte more with the same hash must be refused, unless the path is also among the current
    // files. For a previous file of 10 bytes, 11 may pass only in that case.
    FUZZ_CHECK(!release.Accepts(file.path, file.size + 1, file.blake2b_hex) ||
               release.File(file.path) != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(tarnpro::kMaxReleaseBytes)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Hex and dates round-trip whatever the bytes.
  FUZZ_CHECK(tarnpro::BytesOfHex(tarnpro::HexText(text)) == text);
  // Only text that parses as a time is tested. The second parse is compared as an optional, so a
  // written time that can't be read back fails as well.
  if (const auto when = tarnpro::ParseUtcTime(text)) {
    FUZZ_CHECK(tarnpro::ParseUtcTime(tarnpro::UtcTimeText(*when)) == when);
  }

  tarnpro::ReleaseFile release;
  try {
    // Refusing the input with Error is a valid outcome and ends the run normally. Other exceptions
    // aren't caught here.
    release = tarnpro::ParseRelease(text);
  } catch (const tarnpro::Error&) {
    return 0;
  }
  CheckWellFormed(release);
  const std::string written = tarnpro::ReleaseText(release);
  tarnpro::ReleaseFile again;
  // Kept apart from the first parse because Error means the opposite here: the text came from the
  // writer, so refusing it breaks the property.
  try {
    again = tarnpro::ParseRelease(written);
  } catch (const tarnpro::Error&) {
    // A negated string literal is always false, so reaching this line always fails the check.
    FUZZ_CHECK(!"a release the parser accepted cannot be read back once written");
  }
  FUZZ_CHECK(again.serial == release.serial);
  FUZZ_CHECK(again.channel == release.channel);
  FUZZ_CHECK(again.published == release.published);
  FUZZ_CHECK(SameFiles(again, release));
  FUZZ_CHECK(SameRollouts(again, release));
  FUZZ_CHECK(SameDeltas(again, release));
  FUZZ_CHECK(std::equal(
      again.reverts.begin(), again.reverts.end(), release.reverts.begin(), release.reverts.end(),
      [](const auto& x, const auto& y) { return x.entry == y.entry && x.version == y.version; }));
  FUZZ_CHECK(again.keys == release.keys);
  FUZZ_CHECK(again.next_keys == release.next_keys);
  // Compared with the first written text, not with the input, so the parser may accept forms the
  // writer wouldn't produce. Writing must settle after one pass.
  FUZZ_CHECK(tarnpro::ReleaseText(again) == written);
  return 0;
}
