/*
 * Measures a transfer against its deadline, minimum rate and speed cap, using times the caller
 * passes in rather than a clock of its own. Count adds arrived bytes to a running total and to
 * time-stamped samples, and InTime reads the window's rate from those, so bytes are counted before
 * the verdict is asked. TimeBudget does read a clock, and turns what is left of a shared span into
 * one transfer's deadline.
 */
#include "net/transfer_pace.h"

#include <algorithm>

namespace tarnpro {

namespace {

constexpr int kSamplesPerWindow = 32;

std::chrono::milliseconds Ms(int value) { return std::chrono::milliseconds(value); }

class SteadyClock final : public TransferClock {
 public:
  Clock::time_point Now() override { return Clock::now(); }
};

}  // namespace

TransferClock& SteadyTransferClock() {
  static SteadyClock clock;
  return clock;
}

TimeBudget::TimeBudget(int budget_ms, TransferClock& clock)
    : budget_ms_(budget_ms), clock_(clock), end_(clock.Now() + Ms(budget_ms)) {}

int TimeBudget::LeftMs() const {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end_ - clock_.Now()).count();
  // Past end_ the difference is negative and becomes 0; a rest below one millisecond is cut to 0
  // as well.
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, budget_ms_));
}

bool TimeBudget::Spent() const { return LeftMs() <= 0; }

TransferLimits TimeBudget::Bound(TransferLimits limits) const {
  // At least 1, because a deadline_ms of 0 would lift the limit instead of ending the transfer.
  const int left = std::max(LeftMs(), 1);
  limits.deadline_ms = limits.deadline_ms > 0 ? std::min(limits.deadline_ms, left) : left;
  return limits;
}

TransferPace::TransferPace(const TransferLimits& limits, Clock::time_point start)
    : limits_(limits), start_(start), rate_start_(start) {
  samples_.push_back({start, 0});
}

void TransferPace::StartPart(Clock::time_point now) {
  rate_start_ = now;
  samples_.clear();
  // Starting from total_ rather than 0 keeps the bytes of earlier parts out of the new part's
  // rate; Count and InTime also rely on one sample being there.
  samples_.push_back({now, total_});
}

bool TransferPace::BeforeDeadline(Clock::time_point now) const {
  return limits_.deadline_ms <= 0 || now - start_ < Ms(limits_.deadline_ms);
}

void TransferPace::Count(std::int64_t bytes, Clock::time_point now) {
  total_ += bytes;
  if (limits_.min_bytes_per_second <= 0) return;
  // Bytes that come before the next sample is due count for the last one, so
  // the rate over a window is measured at most 1/32 of a window short, never
  // stretched over a past burst.
  if (now - samples_.back().time >= Ms(limits_.rate_window_ms) / kSamplesPerWindow) {
    samples_.push_back({now, total_});
  } else {
    samples_.back().total = total_;
  }
}

bool TransferPace::InTime(Clock::time_point now) {
  if (!BeforeDeadline(now)) return false;
  if (limits_.min_bytes_per_second <= 0) return true;
  const Clock::time_point window_start = now - Ms(limits_.rate_window_ms);
  if (window_start < rate_start_) return true;  // not a whole window yet
  while (samples_.size() > 1 && samples_[1].time <= window_start) samples_.pop_front();
  // The base may be older than the window, so the rate is taken over the time since the base, not
  // over rate_window_ms.
  const Sample& base = samples_.front();
  const double seconds = std::chrono::duration<double>(now - base.time).count();
  const double needed = static_cast<double>(limits_.min_bytes_per_second) * seconds;
  return static_cast<double>(total_ - base.total) >= needed;
}

int TransferPace::ThrottleMs(Clock::time_point now) const {
  if (limits_.max_bytes_per_second <= 0) return 0;
  // The cap holds on average since start_, so after a slow stretch a burst may catch up without
  // waiting.
  const double due_ms =
      static_cast<double>(total_) * 1000.0 / static_cast<double>(limits_.max_bytes_per_second);
  const double elapsed_ms = std::chrono::duration<double, std::milli>(now - start_).count();
  return static_cast<int>(std::clamp(due_ms - elapsed_ms, 0.0, 1000.0));
}

int TransferPace::WaitMs(int timeout_ms, Clock::time_point now) const {
  if (limits_.deadline_ms <= 0) return timeout_ms;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(start_ + Ms(limits_.deadline_ms) - now)
          .count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 1, timeout_ms));
}

}  // namespace tarnpro
