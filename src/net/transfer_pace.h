// Limits on how long a transfer may take and how slowly it may run, so that
// a server that drips its answer cannot hold the launcher.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace tarnpro {

struct TransferLimits {
  // The whole transfer, from the request on, in milliseconds; 0: no limit.
  int deadline_ms = 0;
  // The slowest average rate accepted, in bytes a second, over the last
  // rate_window_ms; 0: no limit. Checked once a whole window has passed.
  std::int64_t min_bytes_per_second = 0;
  int rate_window_ms = 60000;
  // The fastest average rate, in bytes a second since the transfer started;
  // 0: no cap. A transfer ahead of it waits (ThrottleMs).
  std::int64_t max_bytes_per_second = 0;
};

// Where a transfer reads the time: the steady clock, or a test's own.
class TransferClock {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~TransferClock() = default;
  virtual Clock::time_point Now() = 0;
};

// The system's steady clock.
TransferClock& SteadyTransferClock();

// One span of time that several transfers share (the update check's
// manifest attempts and its release file): each may take only what is left.
class TimeBudget {
 public:
  TimeBudget(int budget_ms, TransferClock& clock);
  explicit TimeBudget(int budget_ms) : TimeBudget(budget_ms, SteadyTransferClock()) {}

  // The limits with their deadline cut to what is left; a spent budget
  // leaves 1 ms, so a transfer started after all ends at once.
  TransferLimits Bound(TransferLimits limits) const;
  bool Spent() const;
  int budget_ms() const { return budget_ms_; }

 private:
  int LeftMs() const;

  int budget_ms_;
  TransferClock& clock_;
  TransferClock::Clock::time_point end_;
};

// The clock of one transfer against its limits. Memory stays bounded however
// long the transfer runs.
class TransferPace {
 public:
  using Clock = std::chrono::steady_clock;

  TransferPace(const TransferLimits& limits, Clock::time_point start);

  // Body bytes that arrived at now.
  void Count(std::int64_t bytes, Clock::time_point now);
  // False once the deadline has passed, or when fewer bytes than the minimum
  // rate asks for arrived in the last rate window.
  bool InTime(Clock::time_point now);
  // A new request for the rest of the body: the rate is measured afresh from
  // now, since another connection may run faster; the deadline stays.
  void StartPart(Clock::time_point now);
  // False once the deadline has passed.
  bool BeforeDeadline(Clock::time_point now) const;
  // How long to wait before reading on, so that the bytes counted so far
  // keep to the cap: 0 without one or when behind it; at most a second.
  int ThrottleMs(Clock::time_point now) const;
  // The longest single wait for data that keeps within the deadline: the
  // given wait, shortened to the time left (at least 1 ms).
  int WaitMs(int timeout_ms, Clock::time_point now) const;

 private:
  struct Sample {
    Clock::time_point time;
    std::int64_t total;  // bytes received up to then
  };

  TransferLimits limits_;
  Clock::time_point start_;
  Clock::time_point rate_start_;  // start of the current part
  std::int64_t total_ = 0;
  // Totals at least window/32 apart (each holding the bytes until the next),
  // the oldest at or before the window's start: the rate over the window is
  // measured from it.
  std::deque<Sample> samples_;
};

}  // namespace tarnpro
