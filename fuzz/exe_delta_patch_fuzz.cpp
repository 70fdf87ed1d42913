// Executable-aware binary patches from anywhere, applied to a fixed fixture
// executable and listed with their true digest (the worst case: a
// publisher's key signed them): applying one either installs exactly the
// target its header names or fails leaving nothing behind, and never writes
// past the stated size. The input's source size and digest are replaced by
// the fixture's, so that every seed reaches the labels and the streams.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "base/error.h"
#include "delta_sandbox.h"
#include "formats/exe_delta_patch.h"

namespace {

// Targets above this are listed with another size, so the applier refuses
// them before writing: the fuzzer's memory stays small.
constexpr std::int64_t kLargestTarget = 4 << 20;

std::string FixtureSource() {
  std::ifstream in(TARNPRO_FUZZ_EXE_SOURCE, std::ios::binary);
  std::string bytes;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  FUZZ_CHECK(!bytes.empty());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DeltaSandbox sandbox("tarnpro-exe-delta-fuzz-", FixtureSource(), "a.delta2");
  std::string patch(reinterpret_cast<const char*>(data), size);
  if (patch.size() >= 88) {
    std::string fields;
    tarnpro::AppendDeltaHeaderNumber(fields, sandbox.source_bytes.size());
    patch.replace(16, 8, fields);
    patch.replace(24, 64, Digest(sandbox.source_bytes));
  }
  tarnpro::DeltaApplyJob job = sandbox.Job(patch);
  std::int64_t target_size = -1;
  try {
    const tarnpro::ExeDeltaHeader header =
        tarnpro::ParseExeDeltaHeader(patch, static_cast<std::int64_t>(patch.size()));
    target_size = header.streams.target_size;
    job.target = {target_size <= kLargestTarget ? target_size : -1, header.streams.target_blake2b};
  } catch (const tarnpro::Error&) {
  }
  CheckAppliedOrNothing(job);

  // The same in memory: never more than the stated size, exactly it when no error.
  if (target_size < 0 || target_size > kLargestTarget) return 0;
  try {
    const tarnpro::ExeDeltaHeader header =
        tarnpro::ParseExeDeltaHeader(patch, static_cast<std::int64_t>(patch.size()));
    std::string labelled = sandbox.source_bytes;
    CheckWritesTheStatedSize(patch, target_size, [&](const auto& read, const auto& write) {
      tarnpro::ApplyExeDeltaInstructions(labelled, header, read, write);
    });
  } catch (const tarnpro::Error&) {
  }
  return 0;
}
