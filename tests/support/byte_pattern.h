// Bodies for transfer tests: bytes that differ from their neighbours, so a
// part written twice, skipped or shifted shows.
#pragma once

#include <cstddef>
#include <string>

namespace tarnpro::test_support {

inline std::string BytePattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 13 + i / 251) & 0xFF);
  return text;
}

}  // namespace tarnpro::test_support
