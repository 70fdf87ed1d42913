/*
 * Makes patches for several kinds of source and target, applies each one back and bounds its size,
 * then confirms that the check throws when the target, the source or the patch differs. The bytes
 * come from seeded generators, so each run sees the same data.
 */
#include "delta_maker.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "formats/delta_patch.h"

namespace tarnpro::publish {
namespace {

// The standard fixes the output of mt19937 for a seed, so the size limits below do not depend on
// the machine.
std::string Random(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Machine code changes as a point release does: a few bytes in many places
// (moved addresses), a run inserted, a run removed.
std::string PointRelease(const std::string& old) {
  std::string changed = old;
  // In 256 KiB this alters 64 single bytes, each of which splits an exact match without moving
  // anything.
  for (std::size_t at = 1000; at + 4 < changed.size(); at += 4099) changed[at] ^= 0x11;
  changed.insert(changed.size() / 3, Random(3000, 9));
  changed.erase(changed.size() / 2, 2000);
  return changed;
}

TEST(DeltaMaker, PatchesGiveTheTargetAndAPointReleaseCostsLittle) {
  const std::string old = Random(256 * 1024, 1);
  struct Case {
    const char* label;
    std::string source;
    std::string target;
    double most_of_target;  // the patch's largest share of the target's size
  };
  const std::vector<Case> cases = {
      {"point release", old, PointRelease(old), 0.05},
      {"same file", old, old, 0.01},
      {"all new", old, Random(64 * 1024, 2), 1.1},
      {"from nothing", "", "new file", 30.0},
      {"to nothing", old, "", 1e9},
      {"one byte each", "a", "b", 1e9},
      {"repeated bytes", std::string(100000, 'x'), std::string(150000, 'x'), 0.01},
  };
  for (const Case& c : cases) {
    const std::string patch = MakeDelta(c.source, c.target);
    EXPECT_NO_THROW(CheckDeltaGives(c.source, patch, c.target)) << c.label;
    // The header is left out and 64 bytes are allowed on top. The point release of 263144 bytes
    // may thus cost about 13221, while "to nothing" has a limit of just 64, whatever its factor.
    EXPECT_LE(static_cast<double>(patch.size() - kDeltaHeaderBytes),
              c.most_of_target * static_cast<double>(c.target.size()) + 64)
        << c.label << ": " << patch.size() << " bytes";
  }
}

TEST(DeltaMaker, TheCheckRefusesAPatchThatGivesAnythingElse) {
  const std::string old = Random(64 * 1024, 3);
  const std::string target = PointRelease(old);
  const std::string patch = MakeDelta(old, target);
  std::string other_target = target;
  other_target[5] ^= 1;
  EXPECT_THROW(CheckDeltaGives(old, patch, other_target), Error);
  std::string other_source = old;
  other_source[5] ^= 1;
  EXPECT_THROW(CheckDeltaGives(other_source, patch, target), Error);
  // The byte cut off belongs to the extra stream, the last in the patch.
  EXPECT_THROW(CheckDeltaGives(old, patch.substr(0, patch.size() - 1), target), Error);
}

}  // namespace
}  // namespace tarnpro::publish
