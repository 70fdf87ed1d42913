/*
 * Scores each candidate by its edit distance to the typed text and keeps the cheapest within a
 * limit that grows with the candidate's length.
 */
#include "nearest_name.h"

#include <algorithm>
#include <cctype>

namespace tarnpro::publish {

namespace {

// Edit distance in half edits: a letter of another case costs 1, any other
// change 2.
std::size_t HalfEdits(const std::string& a, const std::string& b) {
  // One row of the distance table is enough: row[j] is the cost of turning the part of a read so
  // far into the first j characters of b, and diagonal saves the value about to be overwritten.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = 2 * j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = 2 * i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const unsigned char x = static_cast<unsigned char>(a[i - 1]);
      const unsigned char y = static_cast<unsigned char>(b[j - 1]);
      const std::size_t change = x == y ? 0 : std::tolower(x) == std::tolower(y) ? 1 : 2;
      const std::size_t next = std::min({row[j] + 2, row[j - 1] + 2, diagonal + change});
      diagonal = row[j];
      row[j] = next;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestName(const std::string& text, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t best_cost = 0;
  for (const std::string& candidate : candidates) {
    const std::size_t cost = HalfEdits(text, candidate);
    // For "TarnPDV" the limit is 2 * (7 / 3) = 4, so "TarnPVD", two changed letters at 2 each,
    // still matches.
    const std::size_t allowed = 2 * std::max<std::size_t>(1, candidate.size() / 3);
    // On equal cost the earlier candidate stays.
    if (cost <= allowed && (best.empty() || cost < best_cost)) {
      best = candidate;
      best_cost = cost;
    }
  }
  return best;
}

std::string DidYouMean(const std::string& text, const std::vector<std::string>& candidates) {
  const std::string nearest = NearestName(text, candidates);
  return nearest.empty() ? "" : " (did you mean " + nearest + "?)";
}

}  // namespace tarnpro::publish
