// The suffix array of a byte string: the start of every suffix, in sorted
// order. libdivsufsort builds it on Linux, our prefix doubling on Windows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnpro::publish {

// The sorted suffixes of bytes. Raises Error for 2 GiB or more, or when
// memory runs out.
std::vector<std::int32_t> SuffixArray(std::string_view bytes);

}  // namespace tarnpro::publish
