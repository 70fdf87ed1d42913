/*
 * Checks the deadline, minimum rate, throttling and wait arithmetic of TransferPace, and how
 * TimeBudget cuts a deadline. No test sleeps: times are offsets from a default time point handed
 * straight to TransferPace, while TimeBudget reads a clock that the test moves by hand. The tables
 * of transfer steps feed one pace object per case or test in order, so an expected value depends
 * on the bytes counted before it.
 */
#include "net/transfer_pace.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarnpro {
namespace {

using Clock = TransferPace::Clock;
using std::chrono::milliseconds;

// Bytes arriving at a time after the start, then the answer expected at it.
struct Step {
  int at_ms;
  std::int64_t bytes;
  bool in_time;
};

struct PaceCase {
  const char* name;
  TransferLimits limits;
  std::vector<Step> steps;
};

TransferLimits Deadline(int ms) {
  TransferLimits limits;
  limits.deadline_ms = ms;
  return limits;
}

TransferLimits MinRate(std::int64_t bytes_per_second, int window_ms) {
  TransferLimits limits;
  limits.min_bytes_per_second = bytes_per_second;
  limits.rate_window_ms = window_ms;
  return limits;
}

// In the slowdown case the window at 3100 ms starts at 1100 ms, so the sample at 1000 ms is the
// base: 1000 bytes came in the 2.1 seconds since, and 2100 are needed.
const PaceCase kCases[] = {
    {"no limits", {}, {{0, 0, true}, {3600000, 0, true}}},
    {"deadline passes however fast the bytes come",
     Deadline(90000),
     {{1000, 1 << 20, true}, {89999, 1 << 20, true}, {90000, 1 << 20, false}}},
    {"two bytes a second never end a transfer with a wait of its own, the deadline does",
     Deadline(90000),
     {{500, 1, true}, {1000, 1, true}, {60000, 1, true}, {90500, 1, false}}},
    {"no verdict before a whole window",
     MinRate(1024, 60000),
     {{1000, 0, true}, {59999, 0, true}, {60000, 0, false}}},
    {"a steady 2 KiB/s keeps going",
     MinRate(1024, 60000),
     {{10000, 20480, true},
      {30000, 40960, true},
      {60000, 61440, true},
      {90000, 61440, true},
      {600000, 2048 * 510, true}}},
    {"ten bytes a second are too slow",
     MinRate(1024, 60000),
     {{20000, 200, true}, {40000, 200, true}, {60000, 200, false}}},
    {"a burst at the start does not carry a stall a window later",
     MinRate(1024, 60000),
     {{2000, 10 << 20, true}, {60000, 0, true}, {62000, 0, false}}},
    {"a slowdown fails once the last window holds too little",
     MinRate(1000, 2000),
     {{100, 1000, true}, {1000, 1000, true}, {2000, 1000, true}, {3100, 0, false}}},
    {"both limits",
     [] {
       TransferLimits limits = MinRate(100, 1000);
       // The last step brings bytes enough for the rate, so only the deadline can fail it.
       limits.deadline_ms = 5000;
       return limits;
     }(),
     {{1000, 200, true}, {2000, 200, true}, {4999, 600, true}, {5000, 1000, false}}},
};

TEST(TransferPace, DeadlineAndMinimumRate) {
  const Clock::time_point start{};
  for (const PaceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TransferPace pace(c.limits, start);
    for (const Step& step : c.steps) {
      const Clock::time_point now = start + milliseconds(step.at_ms);
      // Counted first, so that bytes arriving at the step's own time weigh in its verdict.
      pace.Count(step.bytes, now);
      EXPECT_EQ(pace.InTime(now), step.in_time) << "at " << step.at_ms << " ms";
    }
  }
}

TEST(TransferPace, RateCountsOnlyTheLastWindow) {
  // 1 KiB every second for ten minutes, then 100 bytes a second: the good
  // past must not hide the slow present for more than one window.
  const Clock::time_point start{};
  TransferPace pace(MinRate(1024, 60000), start);
  int t = 0;
  for (; t <= 600000; t += 1000) {
    pace.Count(1100, start + milliseconds(t));
    ASSERT_TRUE(pace.InTime(start + milliseconds(t))) << t;
  }
  // Stays -1 if the rate never fails, which the lower bound below then catches.
  int failed_at = -1;
  for (; t <= 800000 && failed_at < 0; t += 1000) {
    pace.Count(100, start + milliseconds(t));
    if (!pace.InTime(start + milliseconds(t))) failed_at = t;
  }
  // The failure comes at 604000 ms: the base sample is then 60 seconds old and 60900 bytes have
  // been counted since, short of the 61440 needed. The margin of 1100 over 1024 bytes a second
  // carries the first three slow seconds.
  EXPECT_GT(failed_at, 600000 + 3000);
  EXPECT_LE(failed_at, 600000 + 62000);
}

TEST(TransferPace, ANewPartIsMeasuredAfreshButKeepsTheDeadline) {
  const Clock::time_point start{};
  TransferLimits limits = MinRate(1024, 60000);
  limits.deadline_ms = 200000;
  TransferPace pace(limits, start);
  pace.Count(100, start + milliseconds(30000));
  ASSERT_FALSE(pace.InTime(start + milliseconds(60000)));
  // The part asked again after the slow one gets a whole window of its own.
  pace.StartPart(start + milliseconds(62000));
  EXPECT_TRUE(pace.InTime(start + milliseconds(62000)));
  pace.Count(100, start + milliseconds(100000));
  EXPECT_TRUE(pace.InTime(start + milliseconds(121999)));
  // The window now starts exactly where the new part does, so its rate is judged for the first
  // time: 100 bytes in 60 seconds.
  EXPECT_FALSE(pace.InTime(start + milliseconds(122000)));
  // A fast part keeps going until the deadline of the whole transfer.
  pace.StartPart(start + milliseconds(130000));
  // At 199999 ms the window reaches back to 139999 ms, so this burst still lies inside it and the
  // rate holds up to the last millisecond before the deadline.
  pace.Count(1 << 20, start + milliseconds(140000));
  EXPECT_TRUE(pace.BeforeDeadline(start + milliseconds(199999)));
  EXPECT_TRUE(pace.InTime(start + milliseconds(199999)));
  EXPECT_FALSE(pace.BeforeDeadline(start + milliseconds(200000)));
  EXPECT_FALSE(pace.InTime(start + milliseconds(200000)));
}

TEST(TransferPace, WaitsNeverOutlastTheDeadline) {
  const Clock::time_point start{};
  TransferPace none({}, start);
  EXPECT_EQ(none.WaitMs(90000, start + milliseconds(500000)), 90000);
  TransferPace pace(Deadline(10000), start);
  EXPECT_EQ(pace.WaitMs(90000, start), 10000);
  EXPECT_EQ(pace.WaitMs(3000, start + milliseconds(2000)), 3000);
  EXPECT_EQ(pace.WaitMs(90000, start + milliseconds(9500)), 500);
  EXPECT_EQ(pace.WaitMs(90000, start + milliseconds(20000)), 1);
}

TEST(TransferPace, ACapMakesAFastTransferWait) {
  TransferLimits limits;
  limits.max_bytes_per_second = 100000;
  const Clock::time_point start{};
  TransferPace pace(limits, start);
  struct ThrottleStep {
    int at_ms;
    std::int64_t bytes;  // arriving then
    int wait_ms;         // before reading on
  };
  // The wait is the due time of all bytes so far less the time elapsed: at 150 ms the total is
  // 70000, due at 700 ms, hence 550. The 500000 bytes at 1000 ms make 570000, due at 5700 ms, so
  // 4700 is cut to 1000.
  const ThrottleStep steps[] = {
      {0, 0, 0},    {0, 10000, 100}, {100, 10000, 100},    {150, 50000, 550},
      {700, 0, 0},  {1000, 0, 0},    {1000, 500000, 1000},  // never more than a second
      {6000, 0, 0},
  };
  for (const ThrottleStep& step : steps) {
    pace.Count(step.bytes, start + milliseconds(step.at_ms));
    EXPECT_EQ(pace.ThrottleMs(start + milliseconds(step.at_ms)), step.wait_ms) << step.at_ms;
  }
  TransferPace uncapped({}, start);
  uncapped.Count(1 << 30, start);
  EXPECT_EQ(uncapped.ThrottleMs(start), 0);
}

class StepClock final : public TransferClock {
 public:
  Clock::time_point now{};
  Clock::time_point Now() override { return now; }
};

TEST(TimeBudget, EachTransferGetsWhatIsLeft) {
  struct Case {
    const char* name;
    int spent_ms;     // of a 30 s budget
    int deadline_ms;  // of the limits given
    int bound_ms;     // deadline after Bound
    bool spent;
  };
  // One millisecond left and none left both give a deadline of 1, so only the spent column tells
  // them apart.
  const Case cases[] = {
      {"fresh, no deadline of its own", 0, 0, 30000, false},
      {"fresh, a shorter deadline of its own stays", 0, 10000, 10000, false},
      {"fresh, a longer one is cut", 0, 90000, 30000, false},
      {"half spent cuts its own", 15000, 90000, 15000, false},
      {"nearly spent", 29999, 90000, 1, false},
      {"spent leaves a transfer 1 ms", 30000, 90000, 1, true},
      {"long spent", 600000, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepClock clock;
    // Made before the clock moves, since the end of the budget is fixed at construction.
    const TimeBudget budget(30000, clock);
    clock.now += milliseconds(c.spent_ms);
    TransferLimits limits = MinRate(1024, 60000);
    limits.deadline_ms = c.deadline_ms;
    const TransferLimits bound = budget.Bound(limits);
    EXPECT_EQ(bound.deadline_ms, c.bound_ms);
    EXPECT_EQ(bound.min_bytes_per_second, 1024);
    EXPECT_EQ(budget.Spent(), c.spent);
  }
}

}  // namespace
}  // namespace tarnpro
