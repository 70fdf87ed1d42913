#include "syscheck/reachability.h"

#include "syscheck/ping.h"

namespace tarnpro {

bool InternetReachable(Pinger& pinger, const std::vector<std::string>& probe_hosts) {
  for (const std::string& host : probe_hosts) {
    if (pinger.Ping(host) != -1) return true;
  }
  return false;
}

}  // namespace tarnpro
