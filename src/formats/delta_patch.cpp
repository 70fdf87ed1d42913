#include "formats/delta_patch.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "base/error.h"
#include "formats/delta_stream.h"

namespace tarnpro {

namespace {

constexpr std::size_t kOutputBufferBytes = 64 * 1024;
constexpr std::int64_t kMaxNumber = std::numeric_limits<std::int64_t>::max();

}  // namespace

void AppendDeltaHeaderNumber(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

namespace {

// Starts at the highest byte and shifts it up. The caller must ensure that eight bytes exist from
// at; the unsigned cast keeps bytes from 0x80 up from being sign-extended.
std::uint64_t GetNumber(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

}  // namespace

std::int64_t DeltaHeaderSize(std::string_view bytes, std::size_t at, const char* what) {
  const std::uint64_t value = GetNumber(bytes, at);
  if (value > static_cast<std::uint64_t>(kMaxNumber)) {
    throw Error(std::string("patch: the ") + what + " is out of range");
  }
  return static_cast<std::int64_t>(value);
}

namespace {

using StreamReader = DeltaStreamReader;
constexpr auto NextNumber = NextDeltaNumber;
constexpr auto Unzigzag = DeltaUnzigzag;

DeltaInstruction NextInstruction(StreamReader& control) {
  DeltaInstruction step;
  // Separate statements fix the order of the reads, which is the field order in the stream.
  step.seek = Unzigzag(NextNumber(control, "control"));
  step.add = Unzigzag(NextNumber(control, "control"));
  step.extra = Unzigzag(NextNumber(control, "control"));
  return step;
}

// Inverse of NextNumber: 300 becomes AC 02. A value of 0 still writes one byte.
void PutNumber7(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// The diff bytes out of their runs of zeros and of bytes as they are.
class DiffReader {
 public:
  explicit DiffReader(StreamReader& stream) : stream_(stream) {}

  void Read(char* out, std::size_t size) {
    while (size > 0) {
      // A run may span several calls, so its counts are kept between them and a new run starts
      // only when both are used up.
      if (zeros_ == 0 && literal_ == 0) NextRun();
      // The zeros of a run come before its literal bytes and take nothing from the stream.
      const bool zeros = zeros_ > 0;
      std::uint64_t& left = zeros ? zeros_ : literal_;
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
      if (zeros) {
        std::fill(out, out + piece, '\0');
      } else {
        stream_.Read(out, piece);
      }
      left -= piece;
      out += piece;
      size -= piece;
    }
  }

  void Finish() {
    if (zeros_ != 0 || literal_ != 0) {
      throw Error("patch: the diff stream holds more than the target uses");
    }
    stream_.Finish();
  }

 private:
  void NextRun() {
    zeros_ = NextNumber(stream_, "diff");
    literal_ = NextNumber(stream_, "diff");
    // Empty runs would let Read loop on without producing a byte.
    if (zeros_ == 0 && literal_ == 0) throw Error("patch: a diff run of no bytes");
  }

  StreamReader& stream_;
  std::uint64_t zeros_ = 0;
  std::uint64_t literal_ = 0;
};

}  // namespace

std::string DeltaHeaderBytes(const DeltaHeader& header) {
  std::string bytes(kDeltaMagic);
  AppendDeltaHeaderNumber(bytes, static_cast<std::uint64_t>(header.source_size));
  bytes += header.source_blake2b;
  AppendDeltaHeaderNumber(bytes, static_cast<std::uint64_t>(header.target_size));
  bytes += header.target_blake2b;
  AppendDeltaHeaderNumber(bytes, static_cast<std::uint64_t>(header.control_bytes));
  AppendDeltaHeaderNumber(bytes, static_cast<std::uint64_t>(header.diff_bytes));
  AppendDeltaHeaderNumber(bytes, static_cast<std::uint64_t>(header.extra_bytes));
  return bytes;
}

DeltaHeader ParseDeltaHeader(std::string_view first_bytes, std::int64_t patch_size) {
  if (first_bytes.size() < kDeltaHeaderBytes || patch_size < std::int64_t{kDeltaHeaderBytes}) {
    throw Error("patch: shorter than its header");
  }
  if (first_bytes.substr(0, kDeltaMagic.size()) != kDeltaMagic) {
    throw Error("patch: not a TarnPro patch of version 1");
  }
  return ParseDeltaSizes(first_bytes, patch_size - std::int64_t{kDeltaHeaderBytes});
}

DeltaHeader ParseDeltaSizes(std::string_view first_bytes, std::int64_t stream_bytes) {
  if (first_bytes.size() < kDeltaHeaderBytes) throw Error("patch: shorter than its header");
  DeltaHeader header;
  header.source_size = DeltaHeaderSize(first_bytes, 16, "source size");
  header.source_blake2b = std::string(first_bytes.substr(24, kDeltaDigestBytes));
  header.target_size = DeltaHeaderSize(first_bytes, 88, "target size");
  header.target_blake2b = std::string(first_bytes.substr(96, kDeltaDigestBytes));
  header.control_bytes = DeltaHeaderSize(first_bytes, 160, "control stream's size");
  header.diff_bytes = DeltaHeaderSize(first_bytes, 168, "diff stream's size");
  header.extra_bytes = DeltaHeaderSize(first_bytes, 176, "extra stream's size");
  // Compared one by one, so that no sum overflows.
  std::int64_t left = stream_bytes;
  for (const std::int64_t stream : {header.control_bytes, header.diff_bytes, header.extra_bytes}) {
    if (stream > left) throw Error("patch: its streams are longer than the file");
    left -= stream;
  }
  if (left != 0) throw Error("patch: bytes after its streams");
  return header;
}

void AppendDeltaZigzag(std::string& out, std::int64_t number) {
  PutNumber7(out,
             (static_cast<std::uint64_t>(number) << 1) ^ static_cast<std::uint64_t>(number >> 63));
}

std::string DeltaInstructionBytes(const DeltaInstruction& instruction) {
  std::string bytes;
  for (const std::int64_t number : {instruction.seek, instruction.add, instruction.extra}) {
    AppendDeltaZigzag(bytes, number);
  }
  return bytes;
}

// The bytes 0 0 5 7 0 become 2 2 5 7 and then 1 0. Each pass takes at least one byte, and an empty
// diff gives no runs.
std::string DeltaDiffRuns(std::string_view diff) {
  std::string runs;
  std::size_t at = 0;
  while (at < diff.size()) {
    // The search finds nothing when zeros reach the end; the minimum turns that into the size.
    const std::size_t zeros_end = std::min(diff.find_first_not_of('\0', at), diff.size());
    std::size_t literal_end = zeros_end;
    while (literal_end < diff.size() && diff[literal_end] != '\0') ++literal_end;
    PutNumber7(runs, zeros_end - at);
    PutNumber7(runs, literal_end - zeros_end);
    runs.append(diff.substr(zeros_end, literal_end - zeros_end));
    at = literal_end;
  }
  return runs;
}

void ApplyDeltaInstructions(std::string_view source, const DeltaHeader& header,
                            const DeltaPatchReader& read, const DeltaTargetWriter& write) {
  if (static_cast<std::int64_t>(source.size()) != header.source_size) {
    throw Error("patch: made for a source of another size");
  }
  const DeltaSourceReader in_memory = [source](std::int64_t offset, char* buffer,
                                               std::size_t size) {
    const std::string_view piece = source.substr(static_cast<std::size_t>(offset), size);
    std::copy(piece.begin(), piece.end(), buffer);
    return piece.size();
  };
  ApplyDeltaInstructions(in_memory, header, read, write);
}

void ApplyDeltaInstructions(const DeltaSourceReader& source, const DeltaHeader& header,
                            const DeltaPatchReader& read, const DeltaTargetWriter& write) {
  const std::int64_t first = header.streams_at;
  StreamReader control(read, first, header.control_bytes, "control");
  StreamReader diff_stream(read, first + header.control_bytes, header.diff_bytes, "diff");
  DiffReader diff(diff_stream);
  StreamReader extra(read, first + header.control_bytes + header.diff_bytes, header.extra_bytes,
                     "extra");
  std::vector<char> buffer(kOutputBufferBytes);
  std::vector<char> from(kOutputBufferBytes);
  const std::int64_t source_size = header.source_size;
  std::int64_t at_source = 0;
  std::int64_t written = 0;
  while (written < header.target_size) {
    const DeltaInstruction step = NextInstruction(control);
    // Moves within 0..source_size, compared without overflow.
    if (step.seek < -at_source || step.seek > source_size - at_source) {
      throw Error("patch: an instruction seeks outside the source");
    }
    at_source += step.seek;
    const std::int64_t room = header.target_size - written;
    if (step.add < 0 || step.extra < 0) throw Error("patch: a negative length");
    if (step.add > room || step.extra > room - step.add) {
      throw Error("patch: an instruction goes past the target's size");
    }
    if (step.add > source_size - at_source) {
      throw Error("patch: an instruction reads past the source");
    }
    if (step.add == 0 && step.extra == 0) throw Error("patch: an instruction that adds nothing");
    for (std::int64_t left = step.add; left > 0;) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::int64_t>(left, kOutputBufferBytes));
      diff.Read(buffer.data(), piece);
      if (source(at_source, from.data(), piece) != piece) {
        throw Error("patch: the source ended before its stated size");
      }
      for (std::size_t i = 0; i < piece; ++i) {
        buffer[i] = static_cast<char>(static_cast<unsigned char>(buffer[i]) +
                                      static_cast<unsigned char>(from[i]));
      }
      write(std::string_view(buffer.data(), piece));
      at_source += static_cast<std::int64_t>(piece);
      left -= static_cast<std::int64_t>(piece);
    }
    for (std::int64_t left = step.extra; left > 0;) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::int64_t>(left, kOutputBufferBytes));
      extra.Read(buffer.data(), piece);
      write(std::string_view(buffer.data(), piece));
      left -= static_cast<std::int64_t>(piece);
    }
    written += step.add + step.extra;
  }
  control.Finish();
  diff.Finish();
  extra.Finish();
}

}  // namespace tarnpro
