// Makes the executable-aware patch (formats/exe_delta_patch.h): the
// references of both builds replaced by labels that old and new targets
// share, then a copy-with-differences of the labelled files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnpro::publish {

// The version 2 patch that turns source into target, or nullopt (with why)
// when either is not a PE32+ x86-64 executable the scan reads, or holds
// more references or a larger relocation table than a launcher takes.
std::optional<std::string> MakeExeDelta(std::string_view source, std::string_view target,
                                        std::string& why);

// Applies a version 2 patch to source in memory as a launcher would. Raises
// Error unless it gives exactly target.
void CheckExeDeltaGives(std::string_view source, std::string_view patch, std::string_view target);

}  // namespace tarnpro::publish
