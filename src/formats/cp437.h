// Names in archives written by tools that predate UTF-8 use the original
// IBM PC code page 437.
#pragma once

#include <string>
#include <string_view>

namespace tarnpro {

// The UTF-8 text of bytes in code page 437. Bytes below 0x80 stay as they are
// (control characters included, so that name checks still see them); the
// upper half maps to the code page's letters, symbols and box characters.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace tarnpro
