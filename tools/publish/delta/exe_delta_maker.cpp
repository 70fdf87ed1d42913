/*
 * Makes a patch between two x86-64 executables whose address fields are first replaced by label
 * numbers, so that code which only moved compares equal. MakeExeDelta collects the references of
 * both files, aligns the files with most of those fields blanked, and lets references at matching
 * places vote on which old target became which new one. Matched targets share a label, and
 * FindDeltaSteps then runs over the labelled bytes. The label table travels ahead of the usual
 * three streams. Files it cannot handle give no patch and a reason in why; CheckExeDeltaGives
 * applies a finished patch and compares.
 */
#include "exe_delta_maker.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "delta_maker.h"
#include "formats/exe_delta_patch.h"
#include "signature/crypto.h"

namespace tarnpro::publish {

namespace {

// One reference: at is the offset of its field in the file, target the address it leads to. The
// two flags tell the kind of field, which decides how a label is written and which references may
// vote together.
struct Found {
  std::int64_t at = 0;
  std::int64_t target = 0;
  bool absolute = false;
  bool rva = false;
};

// Votes searches this list by at, so the references have to come in ascending order of offset.
std::vector<Found> References(std::string_view bytes, const ExeFile& file) {
  std::vector<Found> found;
  ForEachExeReference(bytes, file, [&](const ExeReference& reference) {
    found.push_back(
        {reference.at,
         ExeReferenceTarget(reference, bytes.data() + reference.at, file.layout.image_base),
         reference.absolute, reference.rva});
  });
  return found;
}

// Sorted and without repeats, so that a target's index can serve as its label: targets 0x30, 0x10,
// 0x30 give {0x10, 0x30}, and 0x30 has index 1.
std::vector<std::int64_t> DistinctTargets(const std::vector<Found>& found) {
  std::vector<std::int64_t> targets;
  targets.reserve(found.size());
  for (const Found& f : found) targets.push_back(f.target);
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

// A value that is not in the list gives the index of the next larger one, or the size. A caller
// unsure of its value has to compare the entry found, as MatchTargets does for its guesses.
std::size_t IndexOf(const std::vector<std::int64_t>& sorted, std::int64_t value) {
  return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), value) -
                                  sorted.begin());
}

// The file with each reference's field replaced by label(reference).
template <typename Label>
std::string Labelled(std::string_view bytes, const std::vector<Found>& found, Label label) {
  // Fields are overwritten in a copy, so the length and each offset stay as in the file.
  std::string out(bytes);
  for (const Found& f : found) PutExeLabel(out.data() + f.at, f.absolute, label(f));
  return out;
}

// Pairs of (new target, old target) that references at the same place of
// code the alignment copies point to, counted.
struct Vote {
  std::int64_t count = 0;
  std::int64_t new_target = 0;
  std::int64_t old_target = 0;
};

// Walks both reference lists side by side within each copied run. References at offsets 4 and 9 in
// the old code and 4, 7 and 9 in the new give votes at 4 and 9; the one at 7 has no partner.
std::vector<Vote> Votes(const std::vector<Found>& old_refs, const std::vector<Found>& new_refs,
                        const std::vector<DeltaCopy>& copies) {
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  const auto by_at = [](const Found& f, std::int64_t at) { return f.at < at; };
  for (const DeltaCopy& copy : copies) {
    auto o = std::lower_bound(old_refs.begin(), old_refs.end(), copy.source_at, by_at);
    auto n = std::lower_bound(new_refs.begin(), new_refs.end(), copy.target_at, by_at);
    const std::int64_t end = copy.length;
    while (o != old_refs.end() && n != new_refs.end() && o->at - copy.source_at < end &&
           n->at - copy.target_at < end) {
      // Offsets are taken from the start of the run, which lets a place in the old file be
      // compared with its moved place in the new one.
      const std::int64_t old_offset = o->at - copy.source_at;
      const std::int64_t new_offset = n->at - copy.target_at;
      if (old_offset == new_offset) {
        // Fields of different kinds at the same place are no evidence for a pair; both are passed
        // over without a vote.
        if (o->absolute == n->absolute && o->rva == n->rva) {
          pairs.emplace_back(n->target, o->target);
        }
        ++o;
        ++n;
      } else if (old_offset < new_offset) {
        ++o;
      } else {
        ++n;
      }
    }
  }
  // Sorting brings equal pairs together, so each stretch of them can be counted as one Vote.
  std::sort(pairs.begin(), pairs.end());
  std::vector<Vote> votes;
  for (std::size_t i = 0; i < pairs.size();) {
    std::size_t j = i;
    while (j < pairs.size() && pairs[j] == pairs[i]) ++j;
    votes.push_back({static_cast<std::int64_t>(j - i), pairs[i].first, pairs[i].second});
    i = j;
  }
  // Most votes first, which is why the counts are swapped between the two sides. Ties go by the
  // targets, so the same input gives the same patch each time.
  std::sort(votes.begin(), votes.end(), [](const Vote& a, const Vote& b) {
    return std::tie(b.count, a.new_target, a.old_target) <
           std::tie(a.count, b.new_target, b.old_target);
  });
  return votes;
}

// For each distinct new target, the old label it shares, or -1.
std::vector<std::int64_t> MatchTargets(const std::vector<std::int64_t>& old_targets,
                                       const std::vector<std::int64_t>& new_targets,
                                       const std::vector<Vote>& votes) {
  std::vector<std::int64_t> match(new_targets.size(), -1);
  std::vector<bool> used(old_targets.size(), false);
  const auto take = [&](std::size_t n, std::size_t o) {
    // Keeps the matching one to one: the first claim on either side stands, and since votes come
    // in order of strength, the better supported pair wins.
    if (match[n] >= 0 || used[o]) return;
    match[n] = static_cast<std::int64_t>(o);
    used[o] = true;
  };
  for (const Vote& vote : votes) {
    take(IndexOf(new_targets, vote.new_target), IndexOf(old_targets, vote.old_target));
  }
  // A target no aligned reference reaches most likely moved as its nearest
  // matched neighbour below did.
  std::int64_t shift = 0;
  // Relies on new_targets being ascending. If 0x5000 was matched to old 0x4F00 the shift is 0x100,
  // so an unmatched 0x5040 tries old 0x4F40 first and then 0x5040, unmoved.
  for (std::size_t n = 0; n < new_targets.size(); ++n) {
    if (match[n] >= 0) {
      shift = new_targets[n] - old_targets[static_cast<std::size_t>(match[n])];
      continue;
    }
    for (const std::int64_t candidate : {new_targets[n] - shift, new_targets[n]}) {
      const std::size_t o = IndexOf(old_targets, candidate);
      // When the first candidate is taken, take refuses the second because match[n] is already
      // set.
      if (o < old_targets.size() && old_targets[o] == candidate) take(n, o);
    }
  }
  return match;
}

}  // namespace

std::optional<std::string> MakeExeDelta(std::string_view source, std::string_view target,
                                        std::string& why) {
  const std::optional<ExeFile> old_file = ReadExeFile(source);
  const std::optional<ExeFile> new_file = ReadExeFile(target);
  if (!old_file || !new_file) {
    why = "not both PE32+ x86-64 executables";
    return std::nullopt;
  }
  const ExeLayout& layout = new_file->layout;
  // Checked before the costly searches for references and matches.
  if (layout.relocations_end - layout.relocations_begin > kMaxExeRelocationBytes) {
    why = "the relocation table is too large";
    return std::nullopt;
  }
  std::vector<Found> old_refs, new_refs;
  // An Error from reading the references means no patch of this kind, not a failed command; its
  // text becomes the reason.
  try {
    old_refs = References(source, *old_file);
    new_refs = References(target, *new_file);
  } catch (const Error& error) {
    why = error.what();
    return std::nullopt;
  }
  const std::vector<std::int64_t> old_targets = DistinctTargets(old_refs);
  const std::vector<std::int64_t> new_targets = DistinctTargets(new_refs);

  // Aligned with every code field alike, moved code matches moved code; the
  // exception table keeps its addresses, which order its entries.
  const auto alike = [](std::string_view bytes, const std::vector<Found>& found) {
    std::string out(bytes);
    for (const Found& f : found) {
      if (!f.rva) PutExeLabel(out.data() + f.at, f.absolute, 0);
    }
    return out;
  };
  // Blanking does not change lengths, so the copies' offsets hold for the unblanked files and for
  // the reference lists too.
  const DeltaSteps alignment = FindDeltaSteps(alike(source, old_refs), alike(target, new_refs));
  const std::vector<std::int64_t> match =
      MatchTargets(old_targets, new_targets, Votes(old_refs, new_refs, alignment.copies));

  const auto old_count = static_cast<std::int64_t>(old_targets.size());
  std::vector<std::int64_t> new_label(new_targets.size());
  std::vector<std::int64_t> offset_of_old(old_targets.size(), 0);
  std::vector<bool> old_used(old_targets.size(), false);
  std::string labels;
  // Labels below old_count are indexes of old targets; new targets without a match are numbered
  // from there on. With three old targets, a new one matched to index 2 gets label 2 and the first
  // unmatched one gets 3.
  std::int64_t next_label = old_count;
  std::vector<std::int64_t> extra_targets;
  for (std::size_t n = 0; n < new_targets.size(); ++n) {
    if (match[n] >= 0) {
      const auto o = static_cast<std::size_t>(match[n]);
      new_label[n] = match[n];
      // Subtracted as unsigned, so that far-apart addresses wrap instead of overflowing a signed
      // type.
      offset_of_old[o] = static_cast<std::int64_t>(static_cast<std::uint64_t>(new_targets[n]) -
                                                   static_cast<std::uint64_t>(old_targets[o]));
      old_used[o] = true;
    } else {
      new_label[n] = next_label++;
      extra_targets.push_back(new_targets[n]);
    }
  }
  if (next_label > kMaxExeLabels) {
    why = "too many labels";
    return std::nullopt;
  }
  // An old label no new reference uses keeps the offset before it: a zero.
  std::uint64_t previous = 0;
  // Each old label's offset is stored as the change from the one before. Offsets 0x10, 0x10,
  // unused, 0x30 become 0x10, 0, 0, 0x20, and the runs of zeros compress well.
  for (std::size_t o = 0; o < old_targets.size(); ++o) {
    const std::uint64_t offset =
        old_used[o] ? static_cast<std::uint64_t>(offset_of_old[o]) : previous;
    AppendDeltaZigzag(labels, static_cast<std::int64_t>(offset - previous));
    previous = offset;
  }
  // The unmatched targets follow as their own chain, starting from 0 again. They were gathered in
  // ascending order, so 0x100 and 0x180 are written as 0x100 and 0x80.
  previous = 0;
  for (const std::int64_t extra : extra_targets) {
    AppendDeltaZigzag(labels,
                      static_cast<std::int64_t>(static_cast<std::uint64_t>(extra) - previous));
    previous = static_cast<std::uint64_t>(extra);
  }

  // The old file is labelled by its own indexes alone and the new one through new_label, so a
  // matched target shows the same number in both.
  const std::string old_labelled = Labelled(source, old_refs, [&](const Found& f) {
    return static_cast<std::uint32_t>(IndexOf(old_targets, f.target));
  });
  const std::string new_labelled = Labelled(target, new_refs, [&](const Found& f) {
    return static_cast<std::uint32_t>(new_label[IndexOf(new_targets, f.target)]);
  });
  // The relocation table first, so that the applier knows the absolute
  // addresses before the bytes that hold them.
  const auto begin = static_cast<std::size_t>(layout.relocations_begin);
  const auto end = static_cast<std::size_t>(layout.relocations_end);
  // With a table at 900 to 1000 in a file of 1200 bytes, this gives the table, then bytes 0 to
  // 900, then 1000 to 1200. The length is unchanged, and only the new file is reordered.
  const std::string reordered = new_labelled.substr(begin, end - begin) +
                                new_labelled.substr(0, begin) + new_labelled.substr(end);
  const DeltaSteps steps = FindDeltaSteps(old_labelled, reordered);

  const std::string label_stream = DeflateDeltaStream(labels);
  const std::string control = DeflateDeltaStream(steps.control);
  const std::string diff = DeflateDeltaStream(DeltaDiffRuns(steps.diff));
  const std::string extra = DeflateDeltaStream(steps.extra);
  ExeDeltaHeader header;
  header.streams.source_size = static_cast<std::int64_t>(source.size());
  // Sizes and digests are those of the real files, not of their labelled or reordered forms.
  header.streams.source_blake2b = Blake2b512Of(source);
  header.streams.target_size = static_cast<std::int64_t>(target.size());
  header.streams.target_blake2b = Blake2b512Of(target);
  header.streams.control_bytes = static_cast<std::int64_t>(control.size());
  header.streams.diff_bytes = static_cast<std::int64_t>(diff.size());
  header.streams.extra_bytes = static_cast<std::int64_t>(extra.size());
  header.relocations_begin = layout.relocations_begin;
  header.relocations_end = layout.relocations_end;
  header.source_labels = old_count;
  // The total, old labels included, and not the number of new targets.
  header.target_labels = next_label;
  header.labels_bytes = static_cast<std::int64_t>(label_stream.size());
  // The streams carry no marks between them; the applier finds each by the sizes in the header, so
  // this order is part of the format.
  return ExeDeltaHeaderBytes(header) + label_stream + control + diff + extra;
}

void CheckExeDeltaGives(std::string_view source, std::string_view patch, std::string_view target) {
  const ExeDeltaHeader header = ParseExeDeltaHeader(patch, static_cast<std::int64_t>(patch.size()));
  // The applier works on this copy, which leaves source as it was for the digest below.
  std::string labelled(source);
  std::string result;
  ApplyExeDeltaInstructions(labelled, header, PatchReaderOver(patch),
                            [&result](std::string_view bytes) { result.append(bytes); });
  if (result != target || Blake2b512Of(result) != header.streams.target_blake2b ||
      Blake2b512Of(source) != header.streams.source_blake2b) {
    throw Error("the patch does not give the new build");
  }
}

}  // namespace tarnpro::publish
