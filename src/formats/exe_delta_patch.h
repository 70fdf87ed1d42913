// Version 2 of the binary patch, for PE32+ x86-64 executables: the source and
// the target with each reference (formats/exe_references.h) replaced by a
// label, so that code and data that moved cost almost nothing, and the table
// that turns the target's labels back into addresses.
//
//   bytes   0..15   "TarnPro delta 2\n"
//   bytes  16..183  as in version 1: source size and BLAKE2b-512, target size
//                   and BLAKE2b-512, compressed sizes of the control, diff
//                   and extra streams
//   bytes 184..191  where the target's base relocation table begins (file
//                   offset), 192..199 where it ends (both 0: it has none)
//   bytes 200..207  the source's label count N, 208..215 the target's M (>= N)
//   bytes 216..223  the compressed size of the label stream
//   then            the label stream, the control, diff and extra streams,
//                   each one zlib stream, back to back, nothing after them
//
// Numbers are unsigned 64-bit little-endian. Labels: the distinct targets of
// the source's references in ascending order (as signed 64-bit numbers: a
// rel32's target is the address after its instruction plus the field, an
// absolute address's the field minus the image base) are labels 0 to N-1.
// The source with each reference's field replaced by its label (4 bytes for
// a rel32, 8 for an absolute address, little-endian) is the labelled source.
// The instructions of version 1 applied to the labelled source give the
// labelled target in this order: its relocation table's bytes first, then the
// bytes before the table, then those after it. The label stream holds M
// zigzag LEB128 numbers: for label k below N the difference between its
// offset and label k-1's (label -1's is 0), the label's target in the target
// being the source's target plus its offset; for label k from N on the
// difference between its target and label k-1's (label N-1's counts as 0).
// Each reference of the labelled target (found by the same scan, which reads
// no field) holds a label below M, and becomes its target: a rel32 must
// reach it within 32 bits, an exception table word hold it in 32 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/delta_patch.h"
#include "formats/exe_references.h"

namespace tarnpro {

inline constexpr std::string_view kExeDeltaMagic = "TarnPro delta 2\n";
inline constexpr std::size_t kExeDeltaHeaderBytes = 224;
// Bounds of what the applier holds beside the source: the label table (8
// bytes a label) and the target's relocation table.
inline constexpr std::int64_t kMaxExeLabels = 1'000'000;
inline constexpr std::int64_t kMaxExeRelocationBytes = 2 * 1024 * 1024;

struct ExeDeltaHeader {
  DeltaHeader streams;  // streams_at: after the label stream
  std::int64_t relocations_begin = 0;
  std::int64_t relocations_end = 0;
  std::int64_t source_labels = 0;
  std::int64_t target_labels = 0;
  std::int64_t labels_bytes = 0;
};

std::string ExeDeltaHeaderBytes(const ExeDeltaHeader& header);

// True when the patch's first bytes name version 2.
bool IsExeDelta(std::string_view first_bytes);

// Reads the header. Raises Error as ParseDeltaHeader does, and for a
// relocation table that is not inside the target or larger than
// kMaxExeRelocationBytes, or label counts that are not 0 <= N <= M <=
// kMaxExeLabels.
ExeDeltaHeader ParseExeDeltaHeader(std::string_view first_bytes, std::int64_t patch_size);

// The target of a reference whose field is at `field`.
std::int64_t ExeReferenceTarget(const ExeReference& reference, const char* field,
                                std::uint64_t image_base);
// Writes a label into a reference's field.
void PutExeLabel(char* field, bool absolute, std::uint32_t label);

// Applies a version 2 patch whose header has been read: labels the source
// in place (it is not the source afterwards), then streams the target
// through write, exactly header.streams.target_size bytes. Memory beyond the
// source: the label table, the target's relocation table and fixed buffers.
// Raises Error for a source that is not an executable the scan reads or
// whose label count differs, a target whose headers or relocation table are
// not where the header says, a label out of range, a rel32 that cannot reach
// its target, and everything ApplyDeltaInstructions raises. The target's
// digest is the caller's to check.
void ApplyExeDeltaInstructions(std::string& source, const ExeDeltaHeader& header,
                               const DeltaPatchReader& read, const DeltaTargetWriter& write);

}  // namespace tarnpro
