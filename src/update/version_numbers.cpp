#include "update/version_numbers.h"

#include <cstdint>
#include <limits>

namespace tarnpro {

namespace {

constexpr std::size_t kMaxDigits = 255;
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();

[[noreturn]] void RaiseInvalid(const std::string& digits) {
  throw ConversionError("\"" + digits + "\" is an invalid integer");
}

int Clamp(std::int64_t value) {
  if (value > kIntMax) return static_cast<int>(kIntMax);
  if (value < kIntMin) return static_cast<int>(kIntMin);
  return static_cast<int>(value);
}

}  // namespace

std::string VersionDigits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

int ConvertVersionDigits(const std::string& digits) {
  if (digits.empty() || digits.size() > kMaxDigits) RaiseInvalid(digits);
  constexpr std::uint64_t kLimit = std::numeric_limits<std::int64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') RaiseInvalid(digits);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying: value * 10 + digit stays within the limit exactly when this
    // holds, so the cast to a signed type below cannot overflow.
    if (value > (kLimit - digit) / 10) RaiseInvalid(digits);
    value = value * 10 + digit;
  }
  return Clamp(static_cast<std::int64_t>(value));
}

int VersionNumber(const std::string& text) {
  const std::string digits = VersionDigits(text);
  return digits.empty() ? 0 : ConvertVersionDigits(digits);
}

bool IsNewerVersion(int local, int remote) {
  // Local 11055 against remote 1156: the remote is one digit shorter, becomes 11560 and counts as
  // newer. 64 bits hold the product until Clamp.
  std::int64_t used = remote;
  // Appending one "0" to the decimal text multiplies by ten, sign included.
  if (std::to_string(local).size() > std::to_string(remote).size()) used = Clamp(used * 10);
  return used > local;
}

}  // namespace tarnpro
