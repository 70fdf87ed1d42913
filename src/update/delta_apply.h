// Applies a binary patch file to the installed build, checked at every step
// against the sizes and digests a verified release file lists.
#pragma once

#include <cstdint>
#include <string>

namespace tarnpro {

// A file's size and BLAKE2b-512 (the 64 bytes).
struct FileContent {
  std::int64_t size = 0;
  std::string blake2b_512;
};

struct DeltaApplyJob {
  std::string source_path;  // the installed build
  std::string patch_path;
  std::string target_path;  // written as target_path + ".part" first
  FileContent patch;        // each as the release file lists it
  FileContent source;
  FileContent target;
};

// Checks the patch file's size and digest before reading any of it as a
// patch, then its header against the listed source and target, the source
// file against the listed source (hashed as it is read, then read again where
// the instructions point: never held in memory), streams the target
// into target_path + ".part" while hashing it, and renames it to target_path
// only when its size and digest are the listed ones. Returns "" on success,
// else why (one line); the ".part" file is then gone and target_path was not
// touched. Raises only DiskFullError, when the disk fills (the same left
// behind): the patch is not at fault then. Memory: fixed buffers, whatever
// the sizes.
std::string ApplyDeltaFile(const DeltaApplyJob& job);

}  // namespace tarnpro
