// Whether the internet can be reached: the probe host list pinged in order
// until one answers; behind a proxy, the proxy's port when none does.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarnpro {

class Pinger;

// True at the first probe that returns a round trip (not -1); the remaining
// entries are not pinged. When none answers, proxy_in_use is asked for the
// proxy the transfers go through ("host:port", "" for none; asked only then,
// since finding the system's may take seconds): with one, true when it
// accepts a TCP connection within the probe's time-out, for a network that
// blocks the echo and lets only its proxy out. The log says which way it was
// decided. No state between calls.
bool InternetReachable(Pinger& pinger, const std::vector<std::string>& probe_hosts,
                       const std::function<std::string()>& proxy_in_use = {});

}  // namespace tarnpro
