// The program's edge to its console: UTF-8 arguments and environment, and
// reading a secret from the terminal without echo.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnpro::publish {

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes the console show UTF-8 output (Windows); nothing elsewhere.
void PrepareConsole();

// The value of an environment variable, nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

// True when standard input is an interactive terminal.
bool InputIsTerminal();

// One line of standard input without its line end; nothing at the end of
// input. At a terminal the prompt goes to standard error and the typing is
// not echoed.
std::optional<std::string> ReadSecretLine(const std::string& prompt);

}  // namespace tarnpro::publish
