#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "syscheck/process_list.h"

// The ANSI process entry and its functions, whatever UNICODE selects.
#undef Process32First
#undef Process32Next
using AnsiProcessEntry = tagPROCESSENTRY32;
static_assert(sizeof(AnsiProcessEntry) == 304, "ANSI process entry of 64-bit Windows");

namespace tarnpro {

namespace {

struct SnapshotCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using UniqueSnapshot = std::unique_ptr<std::remove_pointer_t<HANDLE>, SnapshotCloser>;

// Text in the system's ANSI code page as UTF-8.
std::string Utf8FromAnsi(const char* text, int length) {
  if (length <= 0) return {};
  const int wide_length = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  if (wide_length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), wide_length);
  const int utf8_length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (utf8_length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), utf8_length, nullptr,
                      nullptr);
  return utf8;
}

class ToolhelpListing : public ProcessLister {
 public:
  std::vector<std::string> ExecutableNames() override {
    std::vector<std::string> names;
    HANDLE raw = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (raw == INVALID_HANDLE_VALUE) return names;
    const UniqueSnapshot snapshot(raw);
    AnsiProcessEntry entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
      const std::size_t length = strnlen(entry.szExeFile, sizeof(entry.szExeFile));
      names.push_back(Utf8FromAnsi(entry.szExeFile, static_cast<int>(length)));
    }
    return names;
  }
};

}  // namespace

std::unique_ptr<ProcessLister> MakeSystemProcessLister() {
  return std::make_unique<ToolhelpListing>();
}

}  // namespace tarnpro
