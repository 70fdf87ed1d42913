// Without a system code page, the host build reads and writes Windows-1252,
// the ANSI code page of Windows in Brazil.
#include <cstdint>

#include "base/text_encoding.h"

namespace tarnpro {

namespace {

// Characters of the bytes 0x80 to 0x9F; the five bytes Windows-1252 leaves
// undefined stand for the control character of their value.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t CharacterOf(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? static_cast<char16_t>(kHighControls[byte - 0x80])
                                      : static_cast<char16_t>(byte);
}

}  // namespace

std::string Utf8FromAnsi(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  for (const char c : bytes) units += CharacterOf(static_cast<unsigned char>(c));
  return Utf8FromUtf16(units);
}

std::optional<std::string> AnsiFromUtf8(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return std::nullopt;
  std::string out;
  for (const char16_t unit : Utf16FromUtf8(utf8)) {
    bool found = false;
    for (unsigned byte = 0; byte <= 0xFF && !found; ++byte) {
      if (CharacterOf(static_cast<unsigned char>(byte)) == unit) {
        out += static_cast<char>(byte);
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return out;
}

}  // namespace tarnpro
