/*
 * Turns a transfer's byte counts, speed and seconds into one line of text. ProgressText joins the
 * pieces: sizes are rounded to kilobytes and then grouped, while the speed gets the decimal
 * separator but no grouping. The separators come from the caller, so nothing here reads the
 * regional settings.
 */
#include "download/progress_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tarnpro {

std::string FormatGrouped(std::int64_t value, const std::string& thousands) {
  const bool negative = value < 0;
  // Negating as unsigned also covers the lowest int64 value, whose magnitude does not fit the
  // signed type.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string out = negative ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in where a multiple of three digits remains: 1234567 gets them at i = 1 and
    // i = 4. The i > 0 test keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += thousands;
    out += digits[i];
  }
  return out;
}

std::string FormatKilobytes(std::int64_t bytes, const std::string& thousands) {
  // Division truncates toward zero, so negatives are rounded as positives and negated: 511 gives
  // 0, 512 gives 1, -512 gives -1.
  const std::int64_t kilobytes = bytes >= 0 ? (bytes + 512) / 1024 : -((-bytes + 512) / 1024);
  return FormatGrouped(kilobytes, thousands);
}

namespace {

// Two decimals, rounded half away from zero, with the given decimal separator.
std::string FormatTwoDecimals(double value, const std::string& decimal) {
  if (!std::isfinite(value)) value = 0;
  // Rounding first settles ties: 0.125 becomes 13 hundredths and prints 0.13, where to_chars alone
  // would print 0.12.
  const double hundredths = std::round(value * 100.0);
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), hundredths / 100.0,
                                       std::chars_format::fixed, 2);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0.00");
  // to_chars writes a point in every locale, so there is one known character to replace, even with
  // a multi-byte separator.
  const auto point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, decimal);
  return text;
}

}  // namespace

std::string ProgressText(const NumberSeparators& separators, std::int64_t bytes_downloaded,
                         std::int64_t bytes_to_download, double average_speed, std::uint16_t sec) {
  char clock[16];
  // sec is at most 65535, which gives 18:12:15, so the hours stay within two digits.
  std::snprintf(clock, sizeof(clock), "%.2d:%.2d:%.2d", sec / 3600, (sec / 60) % 60, sec % 60);
  return FormatKilobytes(bytes_downloaded, separators.thousands) + " / " +
         FormatKilobytes(bytes_to_download, separators.thousands) + " KB  -  " +
         FormatTwoDecimals(average_speed, separators.decimal) + " KB/s  -  " + clock;
}

}  // namespace tarnpro
