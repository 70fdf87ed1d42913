#include "suffix_sort.h"

#include <algorithm>

namespace tarnpro::publish {

std::vector<std::int32_t> SuffixArrayByDoubling(std::string_view bytes) {
  const std::int32_t n = static_cast<std::int32_t>(bytes.size());
  std::vector<std::int32_t> order(bytes.size());
  if (n == 0) return order;
  std::vector<std::int32_t> rank(bytes.size());
  std::vector<std::int32_t> by_second(bytes.size());
  std::vector<std::int32_t> count(std::max<std::size_t>(256, bytes.size()) + 1);
  std::int32_t ranks = 256;
  // Stable counting sort of by_second by rank, into order.
  const auto sort_by_rank = [&] {
    std::fill(count.begin(), count.begin() + ranks + 1, 0);
    for (std::int32_t i = 0; i < n; ++i) ++count[rank[i] + 1];
    for (std::int32_t r = 0; r < ranks; ++r) count[r + 1] += count[r];
    for (const std::int32_t i : by_second) order[count[rank[i]]++] = i;
  };
  for (std::int32_t i = 0; i < n; ++i) {
    rank[i] = static_cast<unsigned char>(bytes[i]);
    by_second[i] = i;
  }
  sort_by_rank();
  // order is sorted by the first `step` bytes of each suffix, rank holds
  // their ranks; each round doubles the length.
  for (std::int32_t step = 1; step < n; step *= 2) {
    by_second.clear();
    for (std::int32_t i = n - step; i < n; ++i) by_second.push_back(i);  // no second half
    for (const std::int32_t i : order) {
      if (i >= step) by_second.push_back(i - step);
    }
    sort_by_rank();
    const auto second = [&](std::int32_t i) { return i + step < n ? rank[i + step] : -1; };
    // by_second is free again: the new ranks go there.
    std::int32_t current = 0;
    by_second[order[0]] = 0;
    for (std::int32_t j = 1; j < n; ++j) {
      const std::int32_t a = order[j - 1];
      const std::int32_t b = order[j];
      if (rank[a] != rank[b] || second(a) != second(b)) ++current;
      by_second[b] = current;
    }
    rank.swap(by_second);
    ranks = current + 1;
    if (ranks == n) break;
  }
  return order;
}

}  // namespace tarnpro::publish
