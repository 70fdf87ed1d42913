// The platform part of the process tests' helper program.
#pragma once

#include <string>

namespace tarnpro {

// The helper's scheduling priority as text: its priority class on Windows,
// its nice value on POSIX.
std::string HelperPriorityText();

}  // namespace tarnpro
