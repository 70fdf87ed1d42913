/*
 * Pings the hosts in turn, logs each result and stops at the first answer.
 */
#include "syscheck/reachability.h"

#include "base/support_log.h"
#include "syscheck/ping.h"

namespace tarnpro {

bool InternetReachable(Pinger& pinger, const std::vector<std::string>& probe_hosts) {
  for (const std::string& host : probe_hosts) {
    const int round_trip = pinger.Ping(host);
    Log("ping ", host, ": ", round_trip == -1 ? "no answer" : std::to_string(round_trip) + " ms");
    // Only -1 means no answer; a round trip of 0 ms counts.
    if (round_trip != -1) return true;
  }
  Log("internet not reachable");
  return false;
}

}  // namespace tarnpro
