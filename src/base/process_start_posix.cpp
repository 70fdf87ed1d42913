#include <spawn.h>
#include <unistd.h>

#include <string>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/process_start.h"

namespace tarnpro {

namespace {

class PosixProcessStarter : public ProcessStarter {
 public:
  void Start(const std::string& program_path) override {
    // argv[0] only: the program gets no arguments. The child is not waited
    // for; the launcher exits right after starting it.
    std::string argv0 = program_path;
    char* argv[] = {argv0.data(), nullptr};
    pid_t pid = 0;
    const int code = posix_spawn(&pid, program_path.c_str(), nullptr, nullptr, argv, environ);
    if (code != 0) {
      throw Error("Falha ao executar \"" + program_path + "\": erro " + std::to_string(code) +
                  " (" + SystemErrorText(code) + ")");
    }
  }
};

}  // namespace

std::unique_ptr<ProcessStarter> MakeSystemProcessStarter() {
  return std::make_unique<PosixProcessStarter>();
}

}  // namespace tarnpro
