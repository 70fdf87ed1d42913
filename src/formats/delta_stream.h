// One zlib stream of a binary patch and the numbers in it: what both
// versions of the patch format read their streams with.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "formats/delta_patch_io.h"

namespace tarnpro {

inline constexpr std::size_t kDeltaInputBufferBytes = 64 * 1024;

// One zlib stream of the patch, read through fixed buffers, that must be used
// up exactly.
class DeltaStreamReader {
 public:
  DeltaStreamReader(const DeltaPatchReader& read, std::int64_t offset, std::int64_t length,
                    const char* name)
      : read_(read), next_(offset), left_(length), name_(name), input_(kDeltaInputBufferBytes) {
    if (inflateInit(&zs_) != Z_OK) throw Error("patch: zlib cannot start");
  }
  ~DeltaStreamReader() { inflateEnd(&zs_); }
  DeltaStreamReader(const DeltaStreamReader&) = delete;
  DeltaStreamReader& operator=(const DeltaStreamReader&) = delete;

  // Exactly size bytes of the stream.
  void Read(char* out, std::size_t size) {
    zs_.next_out = reinterpret_cast<Bytef*>(out);
    zs_.avail_out = static_cast<uInt>(size);
    while (zs_.avail_out > 0) {
      if (ended_) Fault("ends before the target is complete");
      Refill();
      const int status = inflate(&zs_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        ended_ = true;
      } else if (status == Z_BUF_ERROR && zs_.avail_in == 0 && left_ == 0) {
        Fault("is cut short");
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        Fault("is damaged");
      }
    }
  }

  // Raises Error unless the stream ends here and its bytes are all used.
  void Finish() {
    char spare = 0;
    while (!ended_) {
      zs_.next_out = reinterpret_cast<Bytef*>(&spare);
      zs_.avail_out = 1;
      Refill();
      const int status = inflate(&zs_, Z_NO_FLUSH);
      if (zs_.avail_out == 0) Fault("holds more than the target uses");
      if (status == Z_STREAM_END) {
        ended_ = true;
      } else if (status != Z_OK) {
        Fault(status == Z_BUF_ERROR ? "is cut short" : "is damaged");
      }
    }
    if (zs_.avail_in != 0 || left_ != 0) Fault("has bytes after its end");
  }

 private:
  void Refill() {
    if (zs_.avail_in > 0 || left_ == 0) return;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(left_, kDeltaInputBufferBytes));
    const std::size_t got = read_(next_, input_.data(), want);
    if (got != want) throw Error("patch: the file ends before its streams do");
    next_ += static_cast<std::int64_t>(got);
    left_ -= static_cast<std::int64_t>(got);
    zs_.next_in = reinterpret_cast<Bytef*>(input_.data());
    zs_.avail_in = static_cast<uInt>(got);
  }

  [[noreturn]] void Fault(const char* what) const {
    throw Error(std::string("patch: the ") + name_ + " stream " + what);
  }

  const DeltaPatchReader& read_;
  std::int64_t next_;
  std::int64_t left_;
  const char* name_;
  std::vector<char> input_;
  z_stream zs_{};
  bool ended_ = false;
};

// One LEB128 number of a stream: at most ten bytes, fitting 64 bits.
inline std::uint64_t NextDeltaNumber(DeltaStreamReader& stream, const char* name) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    char byte = 0;
    stream.Read(&byte, 1);
    const auto bits = static_cast<std::uint64_t>(static_cast<unsigned char>(byte) & 0x7f);
    if (shift == 63 && bits > 1) break;
    value |= bits << shift;
    if ((static_cast<unsigned char>(byte) & 0x80) == 0) return value;
  }
  throw Error(std::string("patch: a number of the ") + name + " stream is too long");
}

inline std::int64_t DeltaUnzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

}  // namespace tarnpro
