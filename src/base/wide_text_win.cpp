#include "base/wide_text_win.h"

#include "base/text_encoding.h"

namespace tarnpro {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

std::wstring WideFromUtf8(std::string_view utf8) {
  const std::u16string units = Utf16FromUtf8(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Utf8FromWide(std::wstring_view wide) {
  std::u16string units(wide.begin(), wide.end());
  return Utf8FromUtf16(units);
}

}  // namespace tarnpro
