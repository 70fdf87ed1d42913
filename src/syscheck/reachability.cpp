#include "syscheck/reachability.h"

#include "base/support_log.h"
#include "syscheck/ping.h"

namespace tarnpro {

bool InternetReachable(Pinger& pinger, const std::vector<std::string>& probe_hosts,
                       const std::function<std::string()>& proxy_in_use) {
  for (const std::string& host : probe_hosts) {
    const int round_trip = pinger.Ping(host);
    Log("ping ", host, ": ", round_trip == -1 ? "no answer" : std::to_string(round_trip) + " ms");
    if (round_trip != -1) return true;
  }
  const std::string proxy = proxy_in_use ? proxy_in_use() : "";
  // Nothing is fetched or updated: what support does ends the line.
  if (proxy.empty()) {
    Log("internet not reachable: no probe host answered and no proxy is in use; support: "
        "HOSTSPING must name hosts that answer the echo on this network, or PROXY the shop's "
        "proxy");
    return false;
  }
  const int connect_ms = pinger.Connect(proxy);
  if (connect_ms == -1) {
    Log("internet not reachable: no probe host answered and the proxy ", proxy,
        " accepted no connection; support: PROXY (or the system's proxy setting) must name the "
        "shop's proxy, or HOSTSPING hosts that answer the echo on this network");
    return false;
  }
  Log("internet reachable through the proxy: no probe host answered, the proxy ", proxy,
      " accepted a connection in ", connect_ms, " ms");
  return true;
}

}  // namespace tarnpro
