#include <windows.h>

#include "base/wide_text_win.h"
#include "download/number_separators.h"

namespace tarnpro {

namespace {

// One locale value as UTF-8; nullopt-like empty flag when it cannot be read.
bool ReadLocaleText(LCTYPE type, std::string& out) {
  wchar_t buffer[16] = {};
  const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 16);
  if (length <= 0) return false;
  out = Utf8FromWide(std::wstring_view(buffer, static_cast<std::size_t>(length - 1)));
  return true;
}

}  // namespace

NumberSeparators UserNumberSeparators() {
  NumberSeparators separators;
  std::string text;
  if (ReadLocaleText(LOCALE_SDECIMAL, text) && !text.empty()) separators.decimal = text;
  if (ReadLocaleText(LOCALE_STHOUSAND, text)) separators.thousands = text;
  return separators;
}

}  // namespace tarnpro
