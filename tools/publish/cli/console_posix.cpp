/*
 * Reaches the console through POSIX calls, passing arguments, environment values and output on
 * without conversion. Only reading a secret changes the terminal, for the length of one line.
 */
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "console.h"

namespace tarnpro::publish {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // With an argc of 0 there is no program name to skip, and starting at argv + 1 would pass the
  // end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void PrepareConsole() {}

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
  // This fails when standard input is no terminal; piped input is then read without prompt or mode
  // change.
  termios old_mode{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &old_mode) == 0;
  if (terminal) {
    std::cerr << prompt << std::flush;
    termios quiet = old_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_mode);
    std::cerr << "\n";
  }
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace tarnpro::publish
