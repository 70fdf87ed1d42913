// Version texts reduced to one signed 32-bit number and compared.
#pragma once

#include <string>

#include "base/error.h"

namespace tarnpro {

// Raised by the number conversion; the message is the digits in double
// quotes followed by " is an invalid integer".
class ConversionError : public Error {
 public:
  using Error::Error;
};

// Every byte "0".."9" of the text, in order; everything else dropped.
std::string VersionDigits(const std::string& text);

// The digits read as a decimal number (leading zeros allowed). Raises
// ConversionError for empty digits, more than 255 of them, or a value above
// 9223372036854775807. Values beyond the 32-bit range: see the definition.
int ConvertVersionDigits(const std::string& digits);

// The version number of a text: 0 when it holds no digit, else the conversion.
int VersionNumber(const std::string& text);

// True when the remote number R is newer than the local number L, with the
// single zero appended to R when its decimal text is shorter than L's. An
// appended zero that takes R past the 32-bit range clamps it like the
// conversion does (to 2147483647, or -2147483648 for a negative R).
bool IsNewerVersion(int local, int remote);

}  // namespace tarnpro
