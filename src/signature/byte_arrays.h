// Fixed-size fields of keys and signatures and the byte strings they come
// from.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnpro {

// The first N bytes of from into to; from must hold at least N.
template <std::size_t N>
void CopyBytes(std::string_view from, std::array<std::uint8_t, N>& to) {
  std::transform(from.begin(), from.begin() + N, to.begin(),
                 [](char c) { return static_cast<std::uint8_t>(c); });
}

// The field's bytes as a string.
template <std::size_t N>
std::string Bytes(const std::array<std::uint8_t, N>& data) {
  return std::string(reinterpret_cast<const char*>(data.data()), N);
}

}  // namespace tarnpro
