// Executable-aware binary patches from anywhere, applied to a fixed fixture
// executable and listed with their true digest (the worst case: a
// publisher's key signed them): applying one either installs exactly the
// target its header names or fails leaving nothing behind, and never writes
// past the stated size. The input's source size and digest are replaced by
// the fixture's, so that every seed reaches the labels and the streams.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "formats/exe_delta_patch.h"
#include "fuzz_check.h"
#include "scratch_folder.h"
#include "signature/crypto.h"
#include "update/delta_apply.h"

namespace {

namespace fs = std::filesystem;

// Targets above this are listed with another size, so the applier refuses
// them before writing: the fuzzer's memory stays small.
constexpr std::int64_t kLargestTarget = 4 << 20;

std::string Digest(std::string_view bytes) {
  tarnpro::Blake2b hash(64);
  hash.Update(bytes);
  return hash.Final();
}

struct Sandbox {
  ScratchFolder folder{"tarnpro-exe-delta-fuzz-"};
  std::string source_bytes;
  std::string source = tarnpro::Utf8FromPath(folder.path() / "installed.exe");
  std::string patch = tarnpro::Utf8FromPath(folder.path() / "a.delta2");
  std::string target = tarnpro::Utf8FromPath(folder.path() / "new.exe");

  Sandbox() {
    std::ifstream in(TARNPRO_FUZZ_EXE_SOURCE, std::ios::binary);
    source_bytes.assign(std::istreambuf_iterator<char>(in), {});
    FUZZ_CHECK(!source_bytes.empty());
    std::ofstream(folder.path() / "installed.exe", std::ios::binary) << source_bytes;
  }
};

std::int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(tarnpro::PathFromUtf8(path), ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Sandbox sandbox;
  std::string patch(reinterpret_cast<const char*>(data), size);
  if (patch.size() >= 88) {
    std::string fields;
    tarnpro::AppendDeltaHeaderNumber(fields, sandbox.source_bytes.size());
    patch.replace(16, 8, fields);
    patch.replace(24, 64, Digest(sandbox.source_bytes));
  }
  fs::remove(tarnpro::PathFromUtf8(sandbox.target));
  std::ofstream(tarnpro::PathFromUtf8(sandbox.patch), std::ios::binary | std::ios::trunc) << patch;

  tarnpro::DeltaApplyJob job;
  job.source_path = sandbox.source;
  job.patch_path = sandbox.patch;
  job.target_path = sandbox.target;
  job.patch = {static_cast<std::int64_t>(patch.size()), Digest(patch)};
  job.source = {static_cast<std::int64_t>(sandbox.source_bytes.size()),
                Digest(sandbox.source_bytes)};
  std::int64_t target_size = -1;
  try {
    const tarnpro::ExeDeltaHeader header =
        tarnpro::ParseExeDeltaHeader(patch, static_cast<std::int64_t>(patch.size()));
    target_size = header.streams.target_size;
    job.target = {target_size <= kLargestTarget ? target_size : -1, header.streams.target_blake2b};
  } catch (const tarnpro::Error&) {
  }

  const std::string problem = tarnpro::ApplyDeltaFile(job);
  FUZZ_CHECK(!tarnpro::FileExists(sandbox.target + ".part"));
  if (problem.empty()) {
    FUZZ_CHECK(SizeOf(sandbox.target) == job.target.size);
    FUZZ_CHECK(tarnpro::Blake2b512OfFile(sandbox.target) == job.target.blake2b_512);
  } else {
    FUZZ_CHECK(!tarnpro::FileExists(sandbox.target));
  }

  // The same in memory: never more than the stated size, exactly it when no error.
  if (target_size < 0 || target_size > kLargestTarget) return 0;
  try {
    const tarnpro::ExeDeltaHeader header =
        tarnpro::ParseExeDeltaHeader(patch, static_cast<std::int64_t>(patch.size()));
    std::string labelled = sandbox.source_bytes;
    std::int64_t written = 0;
    tarnpro::ApplyExeDeltaInstructions(
        labelled, header,
        [&patch](std::int64_t offset, char* buffer, std::size_t wanted) {
          const std::string_view part =
              std::string_view(patch).substr(static_cast<std::size_t>(offset), wanted);
          std::copy(part.begin(), part.end(), buffer);
          return part.size();
        },
        [&](std::string_view bytes) {
          written += static_cast<std::int64_t>(bytes.size());
          FUZZ_CHECK(written <= header.streams.target_size);
        });
    FUZZ_CHECK(written == header.streams.target_size);
  } catch (const tarnpro::Error&) {
  }
  return 0;
}
