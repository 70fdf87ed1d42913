// Makes the binary patch (formats/delta_patch.h) from one build of an
// executable to the next: copy-with-differences runs found through the
// source's suffix array, the rest as new bytes.
#pragma once

#include <string>
#include <string_view>

namespace tarnpro::publish {

// The patch that turns source into target. Memory: about five times the
// source plus twice the target (the windows build: about twenty times the
// source). Raises Error when a file is 2 GiB or more.
std::string MakeDelta(std::string_view source, std::string_view target);

// Applies the patch to source in memory as a launcher would (header, streams
// and digest included). Raises Error unless it gives exactly target.
void CheckDeltaGives(std::string_view source, std::string_view patch, std::string_view target);

}  // namespace tarnpro::publish
