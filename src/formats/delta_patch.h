// The binary patch that turns one build of an executable into the next: what
// the publishing tool writes and the launcher applies.
//
//   bytes  0..15   "TarnPro delta 1\n": the format's name and version
//   bytes 16..23   size of the source file
//   bytes 24..87   BLAKE2b-512 of the source file
//   bytes 88..95   size of the target file
//   bytes 96..159  BLAKE2b-512 of the target file
//   bytes 160..183 the compressed sizes of the three streams that follow
//   then           the control stream, the diff stream, the extra stream, each
//                  one zlib stream, back to back, and nothing after them
//
// Header numbers are unsigned 64-bit little-endian. The control stream is a
// list of instructions of three signed numbers (seek, add, extra), each a
// zigzag LEB128 number (0, -1, 1, -2 ... as 0, 1, 2, 3 ..., seven bits a
// byte, low bits first, at most ten bytes): the source position (0 at the
// start) moves by `seek`; the next `add` target bytes are the source bytes at
// the source position plus the next `add` diff bytes (byte by byte, modulo
// 256), and the source position moves on by `add`; the next `extra` target
// bytes are the next `extra` bytes of the extra stream. The diff stream holds
// its bytes as runs: a count of zero bytes and a count of bytes that follow
// as they are (two LEB128 numbers, not both 0), then those bytes. Every
// instruction makes the target grow, the source position stays within the
// source, and the target ends exactly at its stated size with every stream
// and run used up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "formats/delta_patch_io.h"

namespace tarnpro {

inline constexpr std::string_view kDeltaMagic = "TarnPro delta 1\n";
inline constexpr std::size_t kDeltaHeaderBytes = 184;
inline constexpr std::size_t kDeltaDigestBytes = 64;

struct DeltaHeader {
  std::int64_t source_size = 0;
  std::string source_blake2b;  // 64 bytes
  std::int64_t target_size = 0;
  std::string target_blake2b;  // 64 bytes
  std::int64_t control_bytes = 0;
  std::int64_t diff_bytes = 0;
  std::int64_t extra_bytes = 0;
  std::int64_t streams_at = 184;  // where the control stream starts in the patch
};

struct DeltaInstruction {
  std::int64_t seek = 0;
  std::int64_t add = 0;
  std::int64_t extra = 0;
};

// The header's bytes.
std::string DeltaHeaderBytes(const DeltaHeader& header);

// Reads the header from the patch's first bytes. Raises Error when they are
// fewer than a header, the name or version differs, a size does not fit a
// signed 64-bit number, or the streams do not fill the patch (patch_size
// bytes) exactly.
DeltaHeader ParseDeltaHeader(std::string_view first_bytes, std::int64_t patch_size);

// The sizes and digests at bytes 16..183, which both versions of the format
// share, for streams that fill stream_bytes exactly. Raises Error as
// ParseDeltaHeader does.
DeltaHeader ParseDeltaSizes(std::string_view first_bytes, std::int64_t stream_bytes);

// A header number, 64-bit little-endian: written, and read as a size (Error
// naming `what` when it does not fit a signed 64-bit number).
void AppendDeltaHeaderNumber(std::string& out, std::uint64_t value);
std::int64_t DeltaHeaderSize(std::string_view bytes, std::size_t at, const char* what);
// A signed number of a stream: zigzag LEB128.
void AppendDeltaZigzag(std::string& out, std::int64_t number);

// The bytes of one instruction in the control stream.
std::string DeltaInstructionBytes(const DeltaInstruction& instruction);

// The diff stream's form of the diff bytes (before compression).
std::string DeltaDiffRuns(std::string_view diff);

// Bytes of the source from an offset into a buffer, as DeltaPatchReader:
// the applier asks only for bytes within header.source_size.
using DeltaSourceReader = DeltaPatchReader;

// Applies the instructions of a patch whose header has been read to the
// source of header.source_size bytes read through source (a file read where
// the instructions point: memory does not grow with the source), writing
// exactly header.target_size bytes through write; raises Error as below, and
// when the source gives fewer bytes than asked.
void ApplyDeltaInstructions(const DeltaSourceReader& source, const DeltaHeader& header,
                            const DeltaPatchReader& read, const DeltaTargetWriter& write);

// The same over a source in memory, which must be of header.source_size
// bytes. Applies the instructions of a patch whose header has been read to the
// source, writing exactly header.target_size bytes through write. Reads the
// patch's three streams through fixed buffers, never a byte of the source
// outside it, and never writes past the stated size. Raises Error for an
// instruction with a negative length or one that goes past the source or the
// target, or that adds nothing, for a number longer than ten bytes or a diff
// run of no bytes, for a stream that is damaged, ends early or is not used up
// when the target is complete. The target's digest is the
// caller's to check.
void ApplyDeltaInstructions(std::string_view source, const DeltaHeader& header,
                            const DeltaPatchReader& read, const DeltaTargetWriter& write);

}  // namespace tarnpro
