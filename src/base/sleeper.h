// Blocking waits. Real in the program; tests record them instead of waiting.
#pragma once

namespace tarnpro {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(int milliseconds) = 0;
};

// Blocks the calling thread for the given time.
class RealSleeper final : public Sleeper {
 public:
  void Sleep(int milliseconds) override;
};

}  // namespace tarnpro
