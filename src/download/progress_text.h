// The progress text of the download window.
#pragma once

#include <cstdint>
#include <string>

#include "download/number_separators.h"

namespace tarnpro {

// A whole number with the thousands separator between groups of three.
std::string FormatGrouped(std::int64_t value, const std::string& thousands);

// Bytes as whole kilobytes, rounded to the nearest (half away from zero),
// grouped by thousands.
std::string FormatKilobytes(std::int64_t bytes, const std::string& thousands);

// "<done KB> / <total KB> KB  -  <speed with two decimals> KB/s  -  hh:mm:ss",
// e.g. "1.500 / 5.000 KB  -  300,00 KB/s  -  00:00:11" with Brazilian
// separators; the time is sec as hours, minutes and seconds.
std::string ProgressText(const NumberSeparators& separators, std::int64_t bytes_downloaded,
                         std::int64_t bytes_to_download, double average_speed, std::uint16_t sec);

}  // namespace tarnpro
