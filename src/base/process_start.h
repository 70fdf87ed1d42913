// Starting a program without waiting for it.
#pragma once

#include <memory>
#include <string>

namespace tarnpro {

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts the program at the full path (UTF-8), no arguments, no pipes, no
  // console, without waiting; the environment and current folder are the
  // launcher's. Raises Error naming the program and the system's error code
  // when the system refuses.
  virtual void Start(const std::string& program_path) = 0;
};

// CreateProcessW with the application name set on Windows; fork and execve
// on POSIX. The program runs at normal priority.
std::unique_ptr<ProcessStarter> MakeSystemProcessStarter();

}  // namespace tarnpro
