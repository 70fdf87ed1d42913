#include "download/progress_text.h"

#include <gtest/gtest.h>

#include "download/download_transfer.h"

namespace tarnpro {
namespace {

const NumberSeparators kBrazil{".", ","};

TEST(ProgressText, FollowsTheRegionalSeparators) {
  struct Case {
    std::int64_t downloaded;
    std::int64_t total;
    double speed;
    std::uint16_t sec;
    const char* text;
  };
  const Case cases[] = {
      {1536000, 5120000, 300, 11, "1.500 / 5.000 KB  -  300,00 KB/s  -  00:00:11"},
      {0, 0, 0, 0, "0 / 0 KB  -  0,00 KB/s  -  00:00:00"},
      {0, 0, 0, 3599, "0 / 0 KB  -  0,00 KB/s  -  00:59:59"},
      {0, 0, 0, 3600, "0 / 0 KB  -  0,00 KB/s  -  01:00:00"},
      {0, 0, 0, 65535, "0 / 0 KB  -  0,00 KB/s  -  18:12:15"},
      {1023, 511, 0.125, 0, "1 / 0 KB  -  0,13 KB/s  -  00:00:00"},
      {512, 1535, 1234.567, 0, "1 / 1 KB  -  1234,57 KB/s  -  00:00:00"},
      // Files of 2 GiB and more keep their size.
      {std::int64_t{5} * 1024 * 1024 * 1024, std::int64_t{1} << 42, 0, 0,
       "5.242.880 / 4.294.967.296 KB  -  0,00 KB/s  -  00:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText(kBrazil, c.downloaded, c.total, c.speed, c.sec), c.text);
  }
}

TEST(ProgressText, OtherSeparators) {
  EXPECT_EQ(ProgressText({",", "."}, 1536000, 5120000, 300, 11),
            "1,500 / 5,000 KB  -  300.00 KB/s  -  00:00:11");
  // A region without grouping, and one with a multi-byte separator.
  EXPECT_EQ(FormatKilobytes(1536000000, ""), "1500000");
  EXPECT_EQ(FormatKilobytes(1536000000, "\xC2\xA0"),
            "1\xC2\xA0"
            "500\xC2\xA0"
            "000");
  EXPECT_EQ(FormatGrouped(999, "."), "999");
  EXPECT_EQ(FormatGrouped(1000, "."), "1.000");
}

TEST(MonitorValues, SpeedAndTimeLeft) {
  // 300 KB in one second, 4700 KB to go.
  MonitorValues v = ComputeMonitorValues(5000 * 1024, 300 * 1024, 0, 1.0, 0);
  EXPECT_DOUBLE_EQ(v.average_speed, 300.0);
  EXPECT_EQ(v.sec, 15);  // 15.66.. cut
  // 600 KB held from an earlier run and 300 KB received in one second: the
  // 4100 KB still to go at this run's speed.
  v = ComputeMonitorValues(5000 * 1024, 900 * 1024, 600 * 1024, 1.0, 0);
  EXPECT_DOUBLE_EQ(v.average_speed, 300.0);
  EXPECT_EQ(v.sec, 13);  // 13.66.. cut
  // No time passed yet: the previous speed stays.
  v = ComputeMonitorValues(5000 * 1024, 1024, 0, 0.0, 42.5);
  EXPECT_DOUBLE_EQ(v.average_speed, 42.5);
  // No speed: the seconds elapsed.
  v = ComputeMonitorValues(5000 * 1024, 0, 0, 7.9, 0);
  EXPECT_EQ(v.average_speed, 0);
  EXPECT_EQ(v.sec, 7);
  // Hours and minutes of the time elapsed.
  v = ComputeMonitorValues(0, 0, 0, 3 * 3600 + 25 * 60 + 5.5, 0);
  EXPECT_EQ(v.hour, 3);
  EXPECT_EQ(v.min, 25);
}

// The speed is this run's bytes over whole milliseconds: a first packet that
// arrives within one has no speed yet, instead of hundreds of thousands of
// KB/s, and the bytes of a part held from an earlier run came at no time of
// this run.
TEST(MonitorValues, UnderOneMillisecondNoTimeHasPassed) {
  struct Case {
    double elapsed;
    double previous;
    double expected;
    std::int64_t held = 0;  // of the 1024 bytes downloaded
  };
  for (const Case& c :
       {Case{0.0, 0, 0}, Case{0.0000062, 0, 0}, Case{0.000999, 0, 0}, Case{0.0009, 12.5, 12.5},
        Case{0.0015, 0, 1000.0}, Case{0.5004, 0, 2.0}, Case{1.0, 0, 0.25, 768}}) {
    EXPECT_DOUBLE_EQ(
        ComputeMonitorValues(1024 * 1024, 1024, c.held, c.elapsed, c.previous).average_speed,
        c.expected)
        << c.elapsed << " s, " << c.held << " held";
  }
}

TEST(MonitorValues, SecStaysInItsSixteenBits) {
  // 1 KB/s with 100000 KB left: saturates instead of wrapping.
  EXPECT_EQ(ComputeMonitorValues(std::int64_t{100001} * 1024, 1024, 0, 1.0, 0).sec, 65535);
  // More received than announced (or nothing announced): nothing left.
  EXPECT_EQ(ComputeMonitorValues(0, 4096, 0, 1.0, 0).sec, 0);
}

}  // namespace
}  // namespace tarnpro
