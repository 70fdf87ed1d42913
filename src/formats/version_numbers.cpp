/*
 * Decides whether a remote version is newer than a local one by two rules that must both agree.
 * The first compares plain integers made by joining all digits of a version text, the second
 * compares the texts field by field. VersionNumber makes the integers through VersionDigits and
 * ConvertVersionDigits, and IsNewerRelease joins both rules. Digits that do not fit 64 bits raise
 * a ConversionError, while values that fit there but not in an int are clamped.
 */
#include "formats/version_numbers.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace tarnpro {

namespace {

constexpr std::size_t kMaxDigits = 255;
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();

[[noreturn]] void RaiseInvalid(const std::string& digits) {
  throw ConversionError("\"" + TextForMessage(digits) + "\" is an invalid integer");
}

// The runs of digits, leading zeros dropped ("" for a run of zeros).
std::vector<std::string> DigitFields(const std::string& text) {
  std::vector<std::string> fields;
  bool in_run = false;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      in_run = false;
      continue;
    }
    if (!in_run) fields.emplace_back();
    in_run = true;
    if (c != '0' || !fields.back().empty()) fields.back() += c;
  }
  return fields;
}

// -1, 0 or 1 as the field a is below, equal to or above b, in any length.
int CompareFields(const std::string& a, const std::string& b) {
  // Without leading zeros the longer field is the larger number, so "10" is above "9". At equal
  // length, text order is number order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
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
    // Tested before the multiplication, so that value * 10 + digit stays within the signed 64-bit
    // range.
    if (value > (kLimit - digit) / 10) RaiseInvalid(digits);
    value = value * 10 + digit;
  }
  return Clamp(static_cast<std::int64_t>(value));
}

int VersionNumber(const std::string& text) {
  const std::string digits = VersionDigits(text);
  // A text without digits counts as version 0; ConvertVersionDigits would raise an error for it.
  return digits.empty() ? 0 : ConvertVersionDigits(digits);
}

bool IsNewerVersion(int local, int remote) {
  std::int64_t used = remote;
  // Appending one "0" to the decimal text multiplies by ten, sign included.
  if (std::to_string(local).size() > std::to_string(remote).size()) used = Clamp(used * 10);
  return used > local;
}

std::string TextForMessage(const std::string& text, std::size_t max_length) {
  if (text.size() <= max_length) return text;
  return text.substr(0, max_length) + "...";
}

bool FieldsGreater(const std::string& local_text, const std::string& remote_text) {
  const std::vector<std::string> local = DigitFields(local_text);
  const std::vector<std::string> remote = DigitFields(remote_text);
  for (std::size_t i = 0; i < std::max(local.size(), remote.size()); ++i) {
    // A missing field counts as "", the same as zero, so "1.1" and "1.1.0" are equal.
    const int order = CompareFields(i < local.size() ? local[i] : std::string(),
                                    i < remote.size() ? remote[i] : std::string());
    if (order != 0) return order < 0;
  }
  return false;
}

bool IsNewerRelease(const std::string& local_text, int local, const std::string& remote_text,
                    int remote) {
  return IsNewerVersion(local, remote) && FieldsGreater(local_text, remote_text);
}

}  // namespace tarnpro
