/*
 * Fills a string with the low bytes of a xorshift generator's successive states.
 */
#include "test_bytes.h"

#include <cstdint>

namespace tarnpro::testing {

std::string NoiseBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Must not be zero, or each later state would be zero too.
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

}  // namespace tarnpro::testing
