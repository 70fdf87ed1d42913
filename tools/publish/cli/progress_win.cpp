/*
 * Hooks the console's control events so that an interrupt writes a fixed notice to standard error
 * and ends the process, and tells whether standard error is a terminal.
 */
#include <windows.h>

#include <io.h>

#include "progress.h"

namespace tarnpro::publish {

namespace {

constexpr const char kInterrupted[] =
    "\r\ntarnpro-publish: stopped. What was placed is whole; run the command again "
    "(any command completes a publication that was decided, and drops one that was not)\r\n";

BOOL WINAPI OnConsoleEvent(DWORD) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kInterrupted, sizeof kInterrupted - 1, &written,
            nullptr);
  // ExitProcess does not return, so no BOOL result follows.
  ExitProcess(130);
}

}  // namespace

bool ErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void SayWhatAnInterruptLeaves() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

}  // namespace tarnpro::publish
