// What the patch targets share: a scratch folder holding the installed
// source, each input as the patch file and the target it makes, and the
// properties every patch must keep, whatever its format: applying it
// installs exactly the listed target or leaves nothing behind, and its
// instructions in memory never write past the stated size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/fs_utf8.h"
#include "formats/delta_patch.h"
#include "fuzz_check.h"
#include "scratch_folder.h"
#include "signature/crypto.h"
#include "update/delta_apply.h"

inline std::string Digest(std::string_view bytes) {
  tarnpro::Blake2b hash(64);
  hash.Update(bytes);
  return hash.Final();
}

struct DeltaSandbox {
  ScratchFolder folder;
  std::string source_bytes;
  std::string source = tarnpro::Utf8FromPath(folder.path() / "installed.exe");
  std::string patch;
  std::string target = tarnpro::Utf8FromPath(folder.path() / "new.exe");

  DeltaSandbox(const std::string& prefix, std::string installed, const std::string& patch_name)
      : folder(prefix),
        source_bytes(std::move(installed)),
        patch(tarnpro::Utf8FromPath(folder.path() / patch_name)) {
    std::ofstream(folder.path() / "installed.exe", std::ios::binary) << source_bytes;
  }

  // The job for one input: the bytes written as the patch file, listed with
  // their true digest beside the installed source; the target of the input
  // before is gone, and listing this one's is the caller's.
  tarnpro::DeltaApplyJob Job(const std::string& patch_bytes) const {
    std::filesystem::remove(tarnpro::PathFromUtf8(target));
    std::ofstream(tarnpro::PathFromUtf8(patch), std::ios::binary | std::ios::trunc) << patch_bytes;
    tarnpro::DeltaApplyJob job;
    job.source_path = source;
    job.patch_path = patch;
    job.target_path = target;
    job.patch = {static_cast<std::int64_t>(patch_bytes.size()), Digest(patch_bytes)};
    job.source = {static_cast<std::int64_t>(source_bytes.size()), Digest(source_bytes)};
    return job;
  }
};

inline std::int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(tarnpro::PathFromUtf8(path), ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

// The patch file applied: exactly the listed target, or nothing and no part.
inline void CheckAppliedOrNothing(const tarnpro::DeltaApplyJob& job) {
  const std::string problem = tarnpro::ApplyDeltaFile(job);
  FUZZ_CHECK(!tarnpro::FileExists(job.target_path + ".part"));
  if (problem.empty()) {
    FUZZ_CHECK(SizeOf(job.target_path) == job.target.size);
    FUZZ_CHECK(tarnpro::Blake2b512OfFile(job.target_path) == job.target.blake2b_512);
  } else {
    FUZZ_CHECK(!tarnpro::FileExists(job.target_path));
  }
}

// apply(read, write) runs a patch's instructions in memory, reading the patch
// through read: what it writes never passes target_size, and is exactly it
// when apply returns (an Error it raises goes on to the caller).
template <typename Apply>
void CheckWritesTheStatedSize(const std::string& patch, std::int64_t target_size, Apply apply) {
  std::int64_t written = 0;
  apply(
      [&patch](std::int64_t offset, char* buffer, std::size_t wanted) {
        const std::string_view part =
            std::string_view(patch).substr(static_cast<std::size_t>(offset), wanted);
        std::copy(part.begin(), part.end(), buffer);
        return part.size();
      },
      [&](std::string_view bytes) {
        written += static_cast<std::int64_t>(bytes.size());
        FUZZ_CHECK(written <= target_size);
      });
  FUZZ_CHECK(written == target_size);
}
