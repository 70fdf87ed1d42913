// Conversions between UTF-8, the launcher's own text, and the encodings in
// which other programs of a shop write their files: the Windows ANSI code
// page and UTF-16.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnpro {

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The UTF-8 text of bytes in the Windows ANSI code page (on Windows the
// system locale's, which the suite's other programs use; Windows-1252
// elsewhere). Every byte sequence converts; a byte the
// code page leaves undefined stands for the control character of its value,
// as Windows reads it.
std::string Utf8FromAnsi(std::string_view bytes);

// The bytes of a UTF-8 text in the ANSI code page; nullopt when the text
// holds a character the code page has no byte for (never a look-alike).
std::optional<std::string> AnsiFromUtf8(std::string_view utf8);

// Appends the UTF-8 bytes of a code point. A surrogate value takes the three
// bytes its value would take (not U+FFFD): the one rule for a lone surrogate,
// which keeps a settings file's text as it was when written back, and which
// the support log writes as \x escapes.
void AppendUtf8(std::string& out, std::uint32_t code);

// UTF-16 code units as UTF-8. A lone surrogate, which Windows lets a file
// hold, becomes the three bytes its value would take, so that
// Utf16FromUtf8 gives the same units back.
std::string Utf8FromUtf16(std::u16string_view units);

// The UTF-16 code units of a UTF-8 text (lone surrogates as above). A byte
// that starts no valid sequence stands for the character of its value.
std::u16string Utf16FromUtf8(std::string_view utf8);

}  // namespace tarnpro
