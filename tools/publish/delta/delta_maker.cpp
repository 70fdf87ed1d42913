/*
 * Turns two byte strings into a patch, and proves a patch by applying it. FindDeltaSteps sorts the
 * source's suffixes, scans the target for matches and hands each step to Emit, which grows the
 * control, diff and extra streams together. MakeDelta compresses each stream by itself and puts
 * them, in that order, behind a header with sizes and BLAKE2b digests. CheckDeltaGives reads the
 * patch back through PatchReaderOver. Control holds relative moves, so the steps must be emitted
 * in target order, with at_source kept where the applier's position will be.
 */
#include "delta_maker.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "formats/delta_patch.h"
#include "signature/crypto.h"
#include "suffix_array.h"

namespace tarnpro::publish {

namespace {

using Index = std::int64_t;

}  // namespace

std::string DeflateDeltaStream(const std::string& bytes) {
  // compressBound gives the worst case, so the buffer cannot be too small. compress2 then
  // overwrites size with the bytes written, and the string is cut to that. An empty input still
  // gives a short zlib stream.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw Error("zlib could not compress a patch stream");
  }
  out.resize(size);
  return out;
}

namespace {

Index MatchLength(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < limit && a[i] == b[i]) ++i;
  return static_cast<Index>(i);
}

// The longest match of wanted in the source, by binary search of the sorted
// suffixes; its length, and its start in position.
Index LongestMatch(const std::vector<std::int32_t>& suffixes, std::string_view source,
                   std::string_view wanted, Index& position) {
  // Narrows until low and high are neighbours around the place where wanted would sort, then
  // measures both. For "nab" in "banana" the search ends between "banana" (0 bytes alike) and "na"
  // (2 alike), so position becomes 4 and the result 2.
  Index low = 0;
  Index high = static_cast<Index>(suffixes.size()) - 1;
  while (high - low >= 2) {
    const Index middle = low + (high - low) / 2;
    const std::string_view suffix = source.substr(static_cast<std::size_t>(suffixes[middle]));
    const std::size_t length = std::min(suffix.size(), wanted.size());
    if (std::memcmp(suffix.data(), wanted.data(), length) < 0) {
      low = middle;
    } else {
      high = middle;
    }
  }
  const Index low_length =
      MatchLength(source.substr(static_cast<std::size_t>(suffixes[low])), wanted);
  const Index high_length =
      MatchLength(source.substr(static_cast<std::size_t>(suffixes[high])), wanted);
  position = low_length > high_length ? suffixes[low] : suffixes[high];
  return std::max(low_length, high_length);
}

// Appends a step that writes the target's bytes from target_from on: `add`
// of them against the source's from `from`, then `extra` new ones.
void Emit(DeltaSteps& out, std::string_view source, std::string_view target, Index target_from,
          Index from, Index add, Index extra) {
  // Leaving at_source untouched is right here, as the applier sees no step either.
  if (add == 0 && extra == 0) return;  // the format has no empty steps
  for (Index i = 0; i < add; ++i) {
    // The difference wraps modulo 256, and adding the source byte undoes it: target 0x02 against
    // source 0x05 is stored as 0xFD. Equal bytes give zeros, which compress well.
    out.diff += static_cast<char>(static_cast<unsigned char>(target[target_from + i]) -
                                  static_cast<unsigned char>(source[from + i]));
  }
  out.extra.append(
      target.substr(static_cast<std::size_t>(target_from + add), static_cast<std::size_t>(extra)));
  if (add > 0) out.copies.push_back({target_from, from, add});
  // The move is relative to where the last copy ended. After a copy that ended at 100, one that
  // starts at 80 is written as -20; extra bytes do not move the source position.
  out.control += DeltaInstructionBytes({from - out.at_source, add, extra});
  out.at_source = from + add;
}

// The match search of the copy-with-differences method: extend the last
// match forward while it pays, the next exact match backward, and split
// their overlap where the bytes agree best.
}  // namespace

DeltaSteps FindDeltaSteps(std::string_view source, std::string_view target) {
  DeltaSteps out;
  const Index old_size = static_cast<Index>(source.size());
  const Index new_size = static_cast<Index>(target.size());
  // There are no suffixes to search, so the whole target becomes new bytes. If the target is empty
  // too, no step is written.
  if (old_size == 0) {
    Emit(out, source, target, 0, 0, 0, new_size);
    return out;
  }
  const std::vector<std::int32_t> suffixes = SuffixArray(source);
  const auto old_at = [&](Index i) { return static_cast<unsigned char>(source[i]); };
  const auto new_at = [&](Index i) { return static_cast<unsigned char>(target[i]); };

  // scan, length and position describe the match being looked for. The last_ values describe the
  // one accepted but not yet emitted; last_offset is its source position minus its target
  // position.
  Index scan = 0, length = 0, position = 0;
  Index last_scan = 0, last_position = 0, last_offset = 0;
  while (scan < new_size) {
    Index old_score = 0;
    Index scored = scan += length;
    for (; scan < new_size; ++scan) {
      length =
          LongestMatch(suffixes, source, target.substr(static_cast<std::size_t>(scan)), position);
      // old_score counts the bytes of the candidate that the last match's alignment would also get
      // right. Only the upper bound needs testing: scored never falls below the scan that set
      // last_offset, so the sum is not negative.
      for (; scored < scan + length; ++scored) {
        if (scored + last_offset < old_size && old_at(scored + last_offset) == new_at(scored)) {
          ++old_score;
        }
      }
      // A new match must beat the old alignment by more than 8 bytes to be worth a step: length 20
      // against a score of 11 stops here, against 12 it goes on. Equality stops as well, and is
      // sorted out after the loop.
      if ((length == old_score && length != 0) || length > old_score + 8) break;
      // scan is about to leave this byte, so its share of the score goes with it.
      if (scan + last_offset < old_size && old_at(scan + last_offset) == new_at(scan)) --old_score;
    }
    // The old alignment covers this match fully, so no step is needed and the scan jumps over it.
    // At the target's end the code goes on instead, to emit what is pending.
    if (length == old_score && scan != new_size) continue;

    Index forward = 0;
    // Picks the length where agreeing bytes most outnumber differing ones. Ten bytes with one
    // early difference score 8; four more differences bring that to 4, so forward stays 10.
    for (Index i = 0, same = 0, best = 0; last_scan + i < scan && last_position + i < old_size;) {
      if (old_at(last_position + i) == new_at(last_scan + i)) ++same;
      ++i;
      if (same * 2 - i > best * 2 - forward) {
        best = same;
        forward = i;
      }
    }
    Index backward = 0;
    // At the target's end there is no next match to extend backward.
    if (scan < new_size) {
      for (Index i = 1, same = 0, best = 0; scan >= last_scan + i && position >= i; ++i) {
        if (old_at(position - i) == new_at(scan - i)) ++same;
        if (same * 2 - i > best * 2 - backward) {
          best = same;
          backward = i;
        }
      }
    }
    // Both extensions claim the same target bytes. The first split of them stay with the last
    // match and the rest go to the next: with an overlap of 6 and a split of 2, forward loses 4
    // and backward loses 2, and the two then meet exactly.
    if (last_scan + forward > scan - backward) {
      const Index overlap = last_scan + forward - (scan - backward);
      Index split = 0;
      for (Index i = 0, same = 0, best = 0; i < overlap; ++i) {
        if (new_at(last_scan + forward - overlap + i) ==
            old_at(last_position + forward - overlap + i)) {
          ++same;
        }
        if (new_at(scan - backward + i) == old_at(position - backward + i)) --same;
        if (same > best) {
          best = same;
          split = i + 1;
        }
      }
      forward += split - overlap;
      backward -= split;
    }
    // Target bytes between the two extensions belong to neither match and go out as extra.
    Emit(out, source, target, last_scan, last_position, forward,
         (scan - backward) - (last_scan + forward));
    // The next match becomes the pending one, from its backward extension on; it is emitted only
    // once its own forward length is known.
    last_scan = scan - backward;
    last_position = position - backward;
    last_offset = position - scan;
  }
  return out;
}

std::string MakeDelta(std::string_view source, std::string_view target) {
  const DeltaSteps streams = FindDeltaSteps(source, target);
  const std::string control = DeflateDeltaStream(streams.control);
  // Only the diff stream goes through DeltaDiffRuns before zlib; the header counts the compressed
  // bytes of all three.
  const std::string diff = DeflateDeltaStream(DeltaDiffRuns(streams.diff));
  const std::string extra = DeflateDeltaStream(streams.extra);
  DeltaHeader header;
  header.source_size = static_cast<std::int64_t>(source.size());
  header.source_blake2b = Blake2b512Of(source);
  header.target_size = static_cast<std::int64_t>(target.size());
  header.target_blake2b = Blake2b512Of(target);
  header.control_bytes = static_cast<std::int64_t>(control.size());
  header.diff_bytes = static_cast<std::int64_t>(diff.size());
  header.extra_bytes = static_cast<std::int64_t>(extra.size());
  return DeltaHeaderBytes(header) + control + diff + extra;
}

DeltaPatchReader PatchReaderOver(std::string_view patch) {
  // Captures a view, so the patch's bytes must outlive the reader. A request past the end is cut
  // short, and the returned size tells how much was copied.
  return [patch](std::int64_t offset, char* buffer, std::size_t size) {
    const std::string_view part = patch.substr(static_cast<std::size_t>(offset), size);
    std::memcpy(buffer, part.data(), part.size());
    return part.size();
  };
}

void CheckDeltaGives(std::string_view source, std::string_view patch, std::string_view target) {
  const DeltaHeader header = ParseDeltaHeader(patch, static_cast<std::int64_t>(patch.size()));
  std::string result;
  ApplyDeltaInstructions(source, header, PatchReaderOver(patch),
                         [&result](std::string_view bytes) { result.append(bytes); });
  // The digests are compared as well as the bytes, since a launcher has no target to compare with:
  // a wrong digest in the header would fail there even if the bytes came out right.
  if (result != target || Blake2b512Of(result) != header.target_blake2b ||
      Blake2b512Of(source) != header.source_blake2b) {
    throw Error("the patch does not give the new build");
  }
}

}  // namespace tarnpro::publish
