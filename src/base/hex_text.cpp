/*
 * Writes bytes as hexadecimal digits, high half first, and reads such digits back, refusing
 * malformed text as a whole.
 */
#include "base/hex_text.h"

namespace tarnpro {

std::string HexText(std::string_view bytes, HexCase digits) {
  const char* const table = digits == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xE9 would be negative and index before the table; as
    // unsigned it gives entries 14 and 9, "e9".
    const auto byte = static_cast<unsigned char>(c);
    text += table[byte >> 4];
    text += table[byte & 15];
  }
  return text;
}

std::optional<std::string> BytesOfHex(std::string_view hex) {
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Checked first so that hex[i + 1] below always exists.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace tarnpro
