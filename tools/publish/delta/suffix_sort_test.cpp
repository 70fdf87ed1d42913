/*
 * Checks both ways of building a suffix array against a plain one: all suffix starts, sorted by
 * comparing the suffixes themselves. Equal vectors are a fair demand, because two suffixes of one
 * text differ in length, so no two are equal and the sorted order is unique.
 */
#include "suffix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "suffix_array.h"

namespace tarnpro::publish {
namespace {

std::vector<std::int32_t> Naive(const std::string& bytes) {
  std::vector<std::int32_t> order(bytes.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    // string_view compares bytes as unsigned and puts a prefix before the longer text, so "banana"
    // gives 5, 3, 1, 0, 4, 2.
    return std::string_view(bytes).substr(static_cast<std::size_t>(a)) <
           std::string_view(bytes).substr(static_cast<std::size_t>(b));
  });
  return order;
}

// The doubling sort, the build's suffix array (libdivsufsort on Linux) and a
// plain sort agree, on inputs whose repeats are what make suffix sorts slip.
TEST(SuffixSort, AgreesWithAPlainSortAndTheBuildsSuffixArray) {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(5000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string machine_code;  // long zero runs between repeated blocks
  for (int block = 0; block < 20; ++block) {
    // Blocks start 7 bytes apart in the noise, so each shares 93 of its 100 bytes with the next;
    // 20 rounds of 400 bytes make 8000.
    machine_code += noise.substr(static_cast<std::size_t>(block) * 7, 100) + std::string(300, '\0');
  }
  const std::vector<std::string> inputs = {"",
                                           "a",
                                           "banana",
                                           "abababababab",
                                           std::string(3000, 'x'),
                                           noise,
                                           machine_code,
                                           std::string("\xff\x00\xff\x00\x80", 5)};
  for (const std::string& bytes : inputs) {
    const std::vector<std::int32_t> naive = Naive(bytes);
    EXPECT_EQ(SuffixArrayByDoubling(bytes), naive) << bytes.size() << " bytes";
    EXPECT_EQ(SuffixArray(bytes), naive) << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace tarnpro::publish
