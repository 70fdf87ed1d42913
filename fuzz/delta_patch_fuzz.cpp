// Binary patches from anywhere, listed with their true digest (the worst
// case: a publisher's key signed them): applying one either installs exactly
// the target its header names or fails leaving nothing behind, never writes
// past the stated size and never reads outside the source.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "delta_sandbox.h"
#include "formats/delta_patch.h"

namespace {

// Targets above this are listed with another size, so the applier refuses
// them before writing: the fuzzer's memory stays small.
constexpr std::int64_t kLargestTarget = 1 << 20;

// The source every seed patches: 4096 bytes, as fuzz/corpus/delta_patch/make.py
// makes them.
std::string FixedSource() {
  std::string bytes(4096, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xff);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DeltaSandbox sandbox("tarnpro-delta-fuzz-", FixedSource(), "a.delta");
  const std::string patch(reinterpret_cast<const char*>(data), size);
  tarnpro::DeltaApplyJob job = sandbox.Job(patch);
  // What the header claims, as a release file made from it would list.
  try {
    const tarnpro::DeltaHeader header =
        tarnpro::ParseDeltaHeader(patch, static_cast<std::int64_t>(size));
    job.target = {header.target_size <= kLargestTarget ? header.target_size : -1,
                  header.target_blake2b};
  } catch (const tarnpro::Error&) {
  }
  CheckAppliedOrNothing(job);

  // The same instructions in memory: never more than the stated size.
  try {
    const tarnpro::DeltaHeader header =
        tarnpro::ParseDeltaHeader(patch, static_cast<std::int64_t>(size));
    if (header.target_size > kLargestTarget) return 0;
    CheckWritesTheStatedSize(patch, header.target_size, [&](const auto& read, const auto& write) {
      tarnpro::ApplyDeltaInstructions(sandbox.source_bytes, header, read, write);
    });
  } catch (const tarnpro::Error&) {
  }
  return 0;
}
