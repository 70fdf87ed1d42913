// Slots of a fixed ring handed, in turn, from the thread that fills them to a
// thread of its own that empties them, in order. Filling waits while every
// slot still waits to be emptied, so memory stays at the ring's whatever
// passes through. What emptying raises ends the thread; the filler learns
// it at its next wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tarnpro {

class SlotHandOver {
 public:
  using Empty = std::function<void(std::size_t slot)>;

  // Starts the emptying thread. Raises std::system_error when it cannot.
  SlotHandOver(std::size_t slots, Empty empty);
  // Drops the slots not yet emptied, waits for the one in hand and joins
  // the thread. Never raises.
  ~SlotHandOver();
  SlotHandOver(const SlotHandOver&) = delete;
  SlotHandOver& operator=(const SlotHandOver&) = delete;

  // The filler's calls, all from one thread.

  // The slot to fill next; it is the filler's until handed over.
  std::size_t next() const { return static_cast<std::size_t>(handed_ % slots_); }
  // Waits until the next slot is free. Returns what emptying raised (then
  // nothing more is emptied), null otherwise.
  std::exception_ptr WaitForFree();
  // Hands the next slot over to be emptied.
  void HandOver();
  // No slot follows: returns when every slot handed over is emptied, or
  // emptying failed; the thread has then ended. Returns what emptying
  // raised, null otherwise.
  std::exception_ptr Finish() noexcept;

 private:
  void Run();
  void Join() noexcept;

  const std::size_t slots_;
  const Empty empty_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t handed_ = 0;   // slots handed over
  std::uint64_t emptied_ = 0;  // slots done with
  bool finished_ = false;      // no slot will follow
  bool abandoned_ = false;     // drop what is left and end
  std::exception_ptr failure_;
  std::thread worker_;  // last: it starts once everything it uses is built
};

}  // namespace tarnpro
