/*
 * Passes slot numbers between two threads with two counters under mutex_; one condition variable
 * wakes both sides. The filler repeats WaitForFree, filling next() and HandOver, then calls
 * Finish.
 */
#include "base/slot_handover.h"

#include <algorithm>
#include <utility>

namespace tarnpro {

// At least one slot, since slot numbers are taken modulo slots_.
SlotHandOver::SlotHandOver(std::size_t slots, Empty empty)
    : slots_(std::max<std::size_t>(slots, 1)), empty_(std::move(empty)) {
  worker_ = std::thread([this] { Run(); });
}

SlotHandOver::~SlotHandOver() {
  {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
  Join();
}

std::exception_ptr SlotHandOver::WaitForFree() {
  std::unique_lock lock(mutex_);
  // With 3 slots, 5 handed over and 2 emptied, the ring is full and the filler waits.
  changed_.wait(lock, [this] { return failure_ || handed_ - emptied_ < slots_; });
  return failure_;
}

void SlotHandOver::HandOver() {
  {
    const std::lock_guard lock(mutex_);
    ++handed_;
  }
  changed_.notify_all();
}

std::exception_ptr SlotHandOver::Finish() noexcept {
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
  Join();
  return failure_;
}

void SlotHandOver::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return abandoned_ || finished_ || emptied_ < handed_; });
    // After Finish the slots still waiting are emptied first; abandoning skips them.
    if (abandoned_ || emptied_ == handed_) return;
    const auto slot = static_cast<std::size_t>(emptied_ % slots_);
    // Unlocked so that filling goes on meanwhile; this slot stays counted as full until emptied_
    // rises.
    lock.unlock();
    std::exception_ptr failure;
    try {
      empty_(slot);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
      // The filler stops waiting for this thread and drops what follows.
      failure_ = failure;
      changed_.notify_all();
      return;
    }
    ++emptied_;
    changed_.notify_all();
  }
}

void SlotHandOver::Join() noexcept {
  if (worker_.joinable()) worker_.join();
}

}  // namespace tarnpro
