/*
 * Starts a program with posix_spawn and keeps its pid in Impl, where -1 means there is no child to
 * end. Kill, which the destructor also calls, sends SIGKILL, reaps the child and puts -1 back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"

namespace tarnpro::test_support {

struct ChildProcess::Impl {
  pid_t pid = -1;
};

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments)
    : impl_(std::make_unique<Impl>()) {
  std::vector<std::string> texts{path};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into texts, so texts must not grow after this.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int code = posix_spawn(&impl_->pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  EXPECT_EQ(code, 0) << "cannot start " << path;
  if (code != 0) impl_->pid = -1;
}

ChildProcess::~ChildProcess() { Kill(); }

void ChildProcess::Kill() {
  if (impl_->pid <= 0) return;
  kill(impl_->pid, SIGKILL);
  int status = 0;
  // A signal can interrupt the wait; without the retry the child could stay a zombie.
  while (waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  impl_->pid = -1;
}

bool RunningUnderWine() { return false; }

}  // namespace tarnpro::test_support
