/*
 * Exchanges text with Windows in UTF-16 and hands it to the program as UTF-8. A secret is read in
 * one of two ways, depending on whether standard input is a console.
 */
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <cstdio>
#include <iostream>
#include <memory>

#include "base/wide_text_win.h"
#include "base/win_handle.h"
#include "console.h"

namespace tarnpro::publish {

std::vector<std::string> Utf8Arguments(int, char**) {
  int count = 0;
  // The wide command line is split anew because argv would hold the arguments in the ANSI code
  // page. A failed split gives null, and the result is then empty.
  const LocalMemory<LPWSTR*> args(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> result;
  for (int i = 1; args && i < count; ++i) {
    result.push_back(Utf8FromWide(args.get()[i]));
  }
  return result;
}

void PrepareConsole() { SetConsoleOutputCP(CP_UTF8); }

std::optional<std::string> EnvironmentValue(const char* name) {
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  // This size counts the ending null, the later length does not: "abc" gives 4, then 3. A variable
  // set to empty text still gives 1, so 0 means no value.
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  return Utf8FromWide(std::wstring_view(value.data(), length));
}

bool InputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD old_mode = 0;
  // A pipe or file has no console mode; its line is read as bytes, without prompt.
  if (GetConsoleMode(input, &old_mode) == 0) {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  std::cerr << prompt << std::flush;
  SetConsoleMode(input, old_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::wstring line;
  wchar_t buffer[256];
  DWORD read = 0;
  bool ended = false;
  // One read brings at most 256 units, so a longer line is gathered over several until its line
  // feed.
  while (!ended && ReadConsoleW(input, buffer, 256, &read, nullptr) && read > 0) {
    for (DWORD i = 0; i < read; ++i) {
      if (buffer[i] == L'\n') ended = true;
      if (!ended && buffer[i] != L'\r') line += buffer[i];
    }
  }
  SetConsoleMode(input, old_mode);
  std::cerr << "\n";
  std::string result = Utf8FromWide(line);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  SecureZeroMemory(buffer, sizeof buffer);
  return result;
}

}  // namespace tarnpro::publish
