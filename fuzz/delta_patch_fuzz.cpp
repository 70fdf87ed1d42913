// Binary patches from anywhere, listed with their true digest (the worst
// case: a publisher's key signed them): applying one either installs exactly
// the target its header names or fails leaving nothing behind, never writes
// past the stated size and never reads outside the source.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "formats/delta_patch.h"
#include "fuzz_check.h"
#include "scratch_folder.h"
#include "signature/crypto.h"
#include "update/delta_apply.h"

namespace {

namespace fs = std::filesystem;

// Targets above this are listed with another size, so the applier refuses
// them before writing: the fuzzer's memory stays small.
constexpr std::int64_t kLargestTarget = 1 << 20;

std::string Digest(std::string_view bytes) {
  tarnpro::Blake2b hash(64);
  hash.Update(bytes);
  return hash.Final();
}

// The source every seed patches: 4096 bytes, as fuzz/corpus/delta_patch/make.py
// makes them.
std::string FixedSource() {
  std::string bytes(4096, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xff);
  return bytes;
}

struct Sandbox {
  ScratchFolder folder{"tarnpro-delta-fuzz-"};
  std::string source_bytes = FixedSource();
  std::string source = tarnpro::Utf8FromPath(folder.path() / "installed.exe");
  std::string patch = tarnpro::Utf8FromPath(folder.path() / "a.delta");
  std::string target = tarnpro::Utf8FromPath(folder.path() / "new.exe");

  Sandbox() { std::ofstream(folder.path() / "installed.exe", std::ios::binary) << source_bytes; }
};

std::int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(tarnpro::PathFromUtf8(path), ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Sandbox sandbox;
  const std::string patch(reinterpret_cast<const char*>(data), size);
  fs::remove(tarnpro::PathFromUtf8(sandbox.target));
  std::ofstream(tarnpro::PathFromUtf8(sandbox.patch), std::ios::binary | std::ios::trunc) << patch;

  tarnpro::DeltaApplyJob job;
  job.source_path = sandbox.source;
  job.patch_path = sandbox.patch;
  job.target_path = sandbox.target;
  job.patch = {static_cast<std::int64_t>(size), Digest(patch)};
  job.source = {static_cast<std::int64_t>(sandbox.source_bytes.size()),
                Digest(sandbox.source_bytes)};
  // What the header claims, as a release file made from it would list.
  try {
    const tarnpro::DeltaHeader header =
        tarnpro::ParseDeltaHeader(patch, static_cast<std::int64_t>(size));
    job.target = {header.target_size <= kLargestTarget ? header.target_size : -1,
                  header.target_blake2b};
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

  // The same instructions in memory: never more than the stated size.
  try {
    const tarnpro::DeltaHeader header =
        tarnpro::ParseDeltaHeader(patch, static_cast<std::int64_t>(size));
    if (header.target_size > kLargestTarget) return 0;
    std::int64_t written = 0;
    tarnpro::ApplyDeltaInstructions(
        sandbox.source_bytes, header,
        [&patch](std::int64_t offset, char* buffer, std::size_t wanted) {
          const std::string_view part =
              std::string_view(patch).substr(static_cast<std::size_t>(offset), wanted);
          std::copy(part.begin(), part.end(), buffer);
          return part.size();
        },
        [&](std::string_view bytes) {
          written += static_cast<std::int64_t>(bytes.size());
          FUZZ_CHECK(written <= header.target_size);
        });
    FUZZ_CHECK(written == header.target_size);
  } catch (const tarnpro::Error&) {
  }
  return 0;
}
