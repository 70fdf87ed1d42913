#include <windows.h>

#include "base/text_encoding.h"

namespace tarnpro {

namespace {

// The code page in which the other programs of the suite read and write
// their files: the system's, not this program's, whose manifest makes its
// own ANSI code page UTF-8.
UINT SystemAnsiCodePage() {
  static const UINT code_page = [] {
    DWORD value = 0;
    const int got =
        GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&value), sizeof(value) / sizeof(WCHAR));
    if (got == 0 || value == 0 || value == CP_UTF8 || !IsValidCodePage(value)) return UINT{1252};
    return static_cast<UINT>(value);
  }();
  return code_page;
}

}  // namespace

std::string Utf8FromAnsi(std::string_view bytes) {
  if (bytes.empty()) return {};
  // Without MB_ERR_INVALID_CHARS every byte sequence converts.
  const int length = MultiByteToWideChar(SystemAnsiCodePage(), 0, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  MultiByteToWideChar(SystemAnsiCodePage(), 0, bytes.data(), static_cast<int>(bytes.size()),
                      reinterpret_cast<wchar_t*>(units.data()), length);
  return Utf8FromUtf16(units);
}

std::optional<std::string> AnsiFromUtf8(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return std::nullopt;
  if (utf8.empty()) return std::string();
  const std::u16string units = Utf16FromUtf8(utf8);
  const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
  const int count = static_cast<int>(units.size());
  BOOL lossy = FALSE;
  const int length = WideCharToMultiByte(SystemAnsiCodePage(), WC_NO_BEST_FIT_CHARS, wide, count,
                                         nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(SystemAnsiCodePage(), WC_NO_BEST_FIT_CHARS, wide, count, out.data(), length,
                      nullptr, &lossy);
  if (lossy) return std::nullopt;
  return out;
}

}  // namespace tarnpro
