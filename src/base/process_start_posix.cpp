#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/process_start.h"
#include "base/unique_fd_posix.h"

namespace tarnpro {

namespace {

class PosixProcessStarter : public ProcessStarter {
 public:
  void Start(const std::string& program_path) override {
    // argv[0] only: the program gets no arguments. The child is not waited
    // for; the launcher exits right after starting it.
    std::string argv0 = program_path;
    char* argv[] = {argv0.data(), nullptr};
    // The child reports a failed exec through this pipe; a successful exec
    // closes it.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) Raise(program_path, errno);
    UniqueFd report_read(ends[0]);
    UniqueFd report_write(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0) Raise(program_path, errno);
    if (pid == 0) {
      // Normal priority, whatever the launcher runs at (a scheduled task
      // runs below it); raising it again may be refused, and then the
      // program runs at the launcher's.
      ::setpriority(PRIO_PROCESS, 0, 0);
      ::execve(program_path.c_str(), argv, environ);
      const int code = errno;
      (void)!::write(report_write.get(), &code, sizeof code);
      ::_exit(127);
    }
    report_write.reset();
    int code = 0;
    ssize_t got = 0;
    do {
      got = ::read(report_read.get(), &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    report_read.reset();
    if (got == static_cast<ssize_t>(sizeof code)) {
      ::waitpid(pid, nullptr, 0);
      Raise(program_path, code);
    }
  }

 private:
  [[noreturn]] static void Raise(const std::string& program_path, int code) {
    throw Error("Falha ao executar \"" + program_path + "\": erro " + std::to_string(code) + " (" +
                SystemErrorText(code) + ")");
  }
};

}  // namespace

std::unique_ptr<ProcessStarter> MakeSystemProcessStarter() {
  return std::make_unique<PosixProcessStarter>();
}

}  // namespace tarnpro
