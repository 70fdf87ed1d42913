// Test bodies whose bytes look random: no run or period that a cut, a batch
// boundary or a file system's compression could line up with.
#pragma once

#include <cstddef>
#include <string>

namespace tarnpro::testing {

// size bytes of a fixed xorshift sequence (the same on every call).
std::string NoiseBytes(std::size_t size);

}  // namespace tarnpro::testing
