/*
 * Shows a running step with its elapsed seconds on one line of standard error. Each step has a
 * thread that wakes every second, and only the innermost step draws. The list of steps and the
 * state of the line are shared under steps_mutex.
 */
#include "progress.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnpro::publish {

namespace {

bool allowed = false;
bool quiet = false;

// The steps under way, innermost last; the line belongs to it.
std::mutex steps_mutex;
std::vector<const void*> steps;
bool line_drawn = false;

// The caller holds steps_mutex.
void ClearLine() {
  if (!line_drawn) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  line_drawn = false;
}

}  // namespace

void AllowProgress(bool value) { allowed = value; }
void QuietProgress(bool value) { quiet = value; }

struct ProgressStep::Ticker {
  std::string text;
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread thread;

  void Run() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    for (int seconds = 1;; ++seconds) {
      // Deadlines count from the start, so delays in drawing do not add up. The wait releases the
      // mutex, which lets the destructor set done.
      if (wake.wait_until(lock, start + std::chrono::seconds(seconds), [this] { return done; })) {
        return;
      }
      const std::lock_guard steps_lock(steps_mutex);
      if (steps.empty() || steps.back() != this) continue;
      std::fprintf(stderr, "\r%s (%d s)\x1b[K", text.c_str(), seconds);
      std::fflush(stderr);
      line_drawn = true;
    }
  }
};

ProgressStep::ProgressStep(std::string text) {
  if (!allowed || quiet) return;
  ticker_ = std::make_unique<Ticker>();
  ticker_->text = std::move(text);
  {
    const std::lock_guard steps_lock(steps_mutex);
    steps.push_back(ticker_.get());
  }
  ticker_->thread = std::thread([ticker = ticker_.get()] { ticker->Run(); });
}

ProgressStep::~ProgressStep() {
  if (!ticker_) return;
  {
    const std::lock_guard lock(ticker_->mutex);
    ticker_->done = true;
  }
  ticker_->wake.notify_all();
  // Joined before steps_mutex is taken, since the thread may need that mutex to finish its last
  // drawing; holding it here would deadlock.
  ticker_->thread.join();
  const std::lock_guard steps_lock(steps_mutex);
  std::erase(steps, ticker_.get());
  ClearLine();
}

}  // namespace tarnpro::publish
