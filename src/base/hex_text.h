// Bytes written as hexadecimal digits and read back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnpro {

enum class HexCase { kLower, kUpper };

// Two digits a byte, in the order of the bytes.
std::string HexText(std::string_view bytes, HexCase digits = HexCase::kLower);

// The bytes of an even number of hexadecimal digits (either case); none for
// anything else.
std::optional<std::string> BytesOfHex(std::string_view hex);

}  // namespace tarnpro
