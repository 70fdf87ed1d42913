#include "base/wide_text_win.h"

#include <windows.h>

#include "base/text_encoding.h"

namespace tarnpro {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

std::wstring WideFromUtf8(std::string_view utf8) {
  const std::u16string units = Utf16FromUtf8(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Utf8FromWide(std::wstring_view wide) {
  std::u16string units(wide.begin(), wide.end());
  std::string utf8 = Utf8FromUtf16(units);
  // The text may be a secret read from the console: no copy is left behind.
  SecureZeroMemory(units.data(), units.size() * sizeof(char16_t));
  return utf8;
}

}  // namespace tarnpro
