// Standard base64 (RFC 4648 alphabet, "=" padding), as minisign writes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnpro {

// The base64 text of the bytes, padded with "=".
std::string Base64Encode(std::string_view bytes);

// The bytes of a padded base64 text; nothing when the text is not exactly
// that (wrong length, a character outside the alphabet, misplaced padding or
// padding bits that are not zero, blanks included).
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace tarnpro
