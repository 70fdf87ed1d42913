// The executable file names of the running processes.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarnpro {

class ProcessLister {
 public:
  virtual ~ProcessLister() = default;
  // One name per visible process, as the system reports it. Empty when the
  // list cannot be taken. Never raises.
  virtual std::vector<std::string> ExecutableNames() = 0;
};

// Toolhelp snapshot on Windows (ANSI entry of 304 bytes), /proc on POSIX.
std::unique_ptr<ProcessLister> MakeSystemProcessLister();

}  // namespace tarnpro
