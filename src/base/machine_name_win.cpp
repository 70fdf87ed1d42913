#include <windows.h>

#include "base/machine_name.h"
#include "base/text_encoding.h"

namespace tarnpro {

std::string MachineName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return "";
  return Utf8FromUtf16(std::u16string(reinterpret_cast<const char16_t*>(name), size));
}

std::string UserName() {
  // UNLEN (256) and its final zero.
  wchar_t name[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(name, &size) || size == 0) return "";
  return Utf8FromUtf16(std::u16string(reinterpret_cast<const char16_t*>(name), size - 1));
}

unsigned long OwnProcessId() { return GetCurrentProcessId(); }

}  // namespace tarnpro
