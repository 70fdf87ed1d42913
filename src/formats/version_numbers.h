// Version texts reduced to one signed 32-bit number and compared.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace tarnpro {

// Raised by the number conversion; the message is the digits (shortened by
// TextForMessage) in double quotes followed by " is an invalid integer".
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

// The version number of a text: 0 when it holds no digit, else the
// conversion. Only the digits count towards the conversion's limit of 255;
// the text itself is bounded by where it comes from (the manifest's cap).
int VersionNumber(const std::string& text);

// True when the remote number R is newer than the local number L, with the
// single zero appended to R when its decimal text is shorter than L's. An
// appended zero that takes R past the 32-bit range clamps it like the
// conversion does (to 2147483647, or -2147483648 for a negative R).
bool IsNewerVersion(int local, int remote);

// The runs of digits of a version text, compared as numbers field by field
// from the first, a missing field counting as 0: true when the remote's
// fields are greater ("1.1.0.10" is greater than "1.1.0.9").
bool FieldsGreater(const std::string& local_text, const std::string& remote_text);

// The update decision: the remote version is newer by IsNewerVersion on the
// numbers and by FieldsGreater on the texts. The digit rule alone takes
// 1.1.0.9 for newer than 1.1.0.10, which would let an older signed build in.
bool IsNewerRelease(const std::string& local_text, int local, const std::string& remote_text,
                    int remote);

// The text as it may stand in a message: at most max_length bytes of it,
// "..." appended when it was longer.
std::string TextForMessage(const std::string& text, std::size_t max_length = 64);

}  // namespace tarnpro
