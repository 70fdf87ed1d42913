// The name of the computer the launcher runs on, for what must stay the same
// at every start of one installation when nothing can be stored.
#pragma once

#include <string>

namespace tarnpro {

// The computer's name (Windows: its NetBIOS name; POSIX: the host name), ""
// when the system does not say. Never raises.
std::string MachineName();

}  // namespace tarnpro
