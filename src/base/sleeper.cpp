/*
 * Waits through the standard library, at least as long as asked.
 */
#include "base/sleeper.h"

#include <chrono>
#include <thread>

namespace tarnpro {

void RealSleeper::Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace tarnpro
