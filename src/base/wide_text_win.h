// The wide text of the Windows API (UTF-16 in wchar_t) to and from UTF-8,
// the launcher's own text, by the one UTF-16 conversion of text_encoding.h.
#pragma once

#include <string>
#include <string_view>

namespace tarnpro {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace tarnpro
