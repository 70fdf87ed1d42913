/*
 * Checks that the input's size fits 32-bit indexes, then has libdivsufsort fill the result vector
 * in place.
 */
#include <divsufsort.h>

#include <limits>

#include "base/error.h"
#include "suffix_array.h"

namespace tarnpro::publish {

std::vector<std::int32_t> SuffixArray(std::string_view bytes) {
  // Keeps every index and the length itself within a signed 32-bit number.
  if (bytes.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Error("a file of 2 GiB or more cannot be patched");
  }
  std::vector<std::int32_t> suffixes(bytes.size());
  if (bytes.empty()) return suffixes;
  // The vector's memory is handed over as saidx_t, so both types must have the same size.
  static_assert(sizeof(saidx_t) == sizeof(std::int32_t));
  if (divsufsort(reinterpret_cast<const sauchar_t*>(bytes.data()),
                 reinterpret_cast<saidx_t*>(suffixes.data()),
                 static_cast<saidx_t>(bytes.size())) != 0) {
    throw Error("the suffix array could not be built (out of memory?)");
  }
  return suffixes;
}

}  // namespace tarnpro::publish
