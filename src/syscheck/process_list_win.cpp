/*
 * Lists the running processes by walking one Toolhelp snapshot, turning each ANSI executable name
 * into UTF-8.
 */
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_encoding.h"
#include "base/win_handle.h"
#include "syscheck/process_list.h"

// The ANSI process entry and its functions, whatever UNICODE selects.
#undef Process32First
#undef Process32Next
using AnsiProcessEntry = tagPROCESSENTRY32;
// The size depends on the pointer-sized field in the entry, so a 32-bit build, where it is 296
// bytes, stops here.
static_assert(sizeof(AnsiProcessEntry) == 304, "ANSI process entry of 64-bit Windows");

namespace tarnpro {

namespace {

class ToolhelpListing : public ProcessLister {
 public:
  std::vector<std::string> ExecutableNames() override {
    std::vector<std::string> names;
    const UniqueHandle snapshot = OwnValidHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return names;
    AnsiProcessEntry entry{};
    // Process32First fails unless dwSize already holds the size of the structure.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
      // The length is bounded by the field, so a name that fills it without a terminating null is
      // not read past its end.
      const std::size_t length = strnlen(entry.szExeFile, sizeof(entry.szExeFile));
      names.push_back(Utf8FromAnsi(std::string_view(entry.szExeFile, length)));
    }
    return names;
  }
};

}  // namespace

std::unique_ptr<ProcessLister> MakeSystemProcessLister() {
  return std::make_unique<ToolhelpListing>();
}

}  // namespace tarnpro
