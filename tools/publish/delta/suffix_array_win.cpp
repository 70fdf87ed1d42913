/*
 * Hands the bytes to the doubling sort after refusing a length that does not fit in its signed
 * 32-bit positions.
 */
#include <limits>

#include "base/error.h"
#include "suffix_array.h"
#include "suffix_sort.h"

namespace tarnpro::publish {

std::vector<std::int32_t> SuffixArray(std::string_view bytes) {
  if (bytes.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Error("a file of 2 GiB or more cannot be patched");
  }
  return SuffixArrayByDoubling(bytes);
}

}  // namespace tarnpro::publish
