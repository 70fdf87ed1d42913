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

}  // namespace tarnpro
