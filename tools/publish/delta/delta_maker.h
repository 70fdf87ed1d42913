// Makes the binary patch (formats/delta_patch.h) from one build of an
// executable to the next: copy-with-differences runs found through the
// source's suffix array, the rest as new bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/delta_patch.h"

namespace tarnpro::publish {

// A run of target bytes made from source bytes plus differences.
struct DeltaCopy {
  std::int64_t target_at = 0;
  std::int64_t source_at = 0;
  std::int64_t length = 0;
};

// The instructions of a patch, its streams before compression, and the
// copies they make.
struct DeltaSteps {
  std::string control;
  std::string diff;  // the differences as they are, before DeltaDiffRuns
  std::string extra;
  std::int64_t at_source = 0;  // where the applier's source position stands
  std::vector<DeltaCopy> copies;
};

// The copy-with-differences steps that turn source into target.
DeltaSteps FindDeltaSteps(std::string_view source, std::string_view target);

// A patch stream compressed as the applier reads it. Raises Error when zlib fails.
std::string DeflateDeltaStream(const std::string& bytes);

// The patch that turns source into target. Memory: about five times the
// source plus twice the target (the windows build: about twenty times the
// source). Raises Error when a file is 2 GiB or more.
std::string MakeDelta(std::string_view source, std::string_view target);

// Reads a patch held in memory.
DeltaPatchReader PatchReaderOver(std::string_view patch);

// Applies the patch to source in memory as a launcher would (header, streams
// and digest included). Raises Error unless it gives exactly target.
void CheckDeltaGives(std::string_view source, std::string_view patch, std::string_view target);

}  // namespace tarnpro::publish
