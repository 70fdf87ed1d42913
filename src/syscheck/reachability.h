// Whether the internet can be reached: the probe host list pinged in order
// until one answers.
#pragma once

#include <string>
#include <vector>

namespace tarnpro {

class Pinger;

// True at the first probe that returns a round trip (not -1); the remaining
// entries are not pinged. No state between calls.
bool InternetReachable(Pinger& pinger, const std::vector<std::string>& probe_hosts);

}  // namespace tarnpro
