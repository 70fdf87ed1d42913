// A program started by a test, with arguments; ended and waited for when
// the owner goes away.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarnpro::test_support {

class ChildProcess {
 public:
  // Starts the program (UTF-8 path) with the arguments. Fails the test when
  // it cannot be started.
  ChildProcess(const std::string& path, const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Ends the program (when still running) and waits until it is gone.
  void Kill();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The test support program (a copy may be started under any name): with an
// argument it sleeps that many milliseconds, without one it writes
// "<its path>.ran" holding "argc=N" and "cwd=FOLDER".
std::string ProcessHelperPath();

// True when this Windows program runs under Wine. Always false on POSIX.
bool RunningUnderWine();

}  // namespace tarnpro::test_support
