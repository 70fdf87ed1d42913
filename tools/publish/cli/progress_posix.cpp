#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "progress.h"

namespace tarnpro::publish {

namespace {

constexpr const char kInterrupted[] =
    "\r\x1b[K\ntarnpro-publish: stopped. What was placed is whole; run the command again "
    "(any command completes a publication that was decided, and drops one that was not)\n";

extern "C" void OnInterrupt(int) {
  // Only what a signal handler may call. A password prompt turned the
  // terminal's echo off: the shell gets it back on.
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ECHO) == 0) {
    mode.c_lflag |= ECHO;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  const ssize_t written = write(STDERR_FILENO, kInterrupted, sizeof kInterrupted - 1);
  static_cast<void>(written);
  _exit(130);
}

}  // namespace

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void SayWhatAnInterruptLeaves() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace tarnpro::publish
