// A suffix array by prefix doubling with counting sorts: the windows build's
// stand-in for libdivsufsort (which Debian does not ship for MinGW). Same
// result, slower, and about 20 bytes of memory per input byte.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnpro::publish {

// The starts of the suffixes of bytes (fewer than 2^31), in sorted order.
std::vector<std::int32_t> SuffixArrayByDoubling(std::string_view bytes);

}  // namespace tarnpro::publish
