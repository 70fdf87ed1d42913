#include "update/zip_unpack_room.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs_utf8.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace tarnpro {
namespace {

// zip.zip states 653,000 bytes: leia-me.txt of 650,000 and dados.bin of 3,000.
std::string Archive() { return test_support::SourceTreePath("tests/fixtures/zip/zip.zip"); }

TEST(ZipUnpackRoom, StatedSizeWithinTheLargestAccepted) {
  test_support::TempDir versions;
  const struct {
    std::int64_t max_bytes;
    bool fits;
  } cases[] = {{653000, true}, {652999, false}, {0, false}, {std::int64_t{2} << 30, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(ZipFitsUnpackLimits("TarnPDV", Archive(), versions.path(), true, c.max_bytes), c.fits)
        << c.max_bytes;
  }
}

// A drive without room for what the archive unpacks to refuses it before
// anything is written; freed, the same archive fits.
TEST(ZipUnpackRoom, FreeSpaceOfTheVersionsDrive) {
  test_support::SmallDiskDir disk;
  if (disk.path().empty()) GTEST_SKIP() << disk.why_missing();
  const std::int64_t max_bytes = std::int64_t{2} << 30;
  const std::string filler = disk.file("filler.bin");
  // Less than the 653,000 bytes stated is left free.
  test_support::WriteFile(filler,
                          std::string(test_support::SmallDiskDir::size() - 450 * 1024, 'f'));
  EXPECT_FALSE(ZipFitsUnpackLimits("TarnPDV", Archive(), disk.path(), false, max_bytes));
  std::filesystem::remove(PathFromUtf8(filler));
  EXPECT_TRUE(ZipFitsUnpackLimits("TarnPDV", Archive(), disk.path(), false, max_bytes));
}

}  // namespace
}  // namespace tarnpro
