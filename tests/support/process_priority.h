// The scheduling priority of the running process, for the tests of what a
// started program inherits.
#pragma once

#include <string>

namespace tarnpro::test_support {

// What the process helper (ProcessHelperPath) reports as its priority when
// it runs at normal priority: the priority class on Windows, the nice value
// on POSIX.
std::string NormalPriority();

// Lowers the running process to below normal (as a scheduled task runs) for
// as long as the object lives.
class BelowNormalPriority {
 public:
  BelowNormalPriority();
  ~BelowNormalPriority();
  BelowNormalPriority(const BelowNormalPriority&) = delete;
  BelowNormalPriority& operator=(const BelowNormalPriority&) = delete;
};

}  // namespace tarnpro::test_support
