#include <windows.h>

#include <string>

#include "base/fs_utf8.h"
#include "base/win_handle.h"

namespace tarnpro {

// The system's own words for a GetLastError() code, in the user's language.
std::string SystemErrorText(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const LocalMemory<wchar_t*> text(buffer);
  if (length == 0 || !text) return "erro " + std::to_string(code);
  std::wstring wide(text.get(), length);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                           wide.back() == L'.')) {
    wide.pop_back();
  }
  return Utf8FromPath(std::filesystem::path(wide));
}

bool IsDiskFullCode(int code) {
  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
  constexpr int kDiskQuotaExceeded = 1295;
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == kDiskQuotaExceeded;
}

}  // namespace tarnpro
