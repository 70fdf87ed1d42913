#include "net/proxy_login.h"

#include "base/support_log.h"

namespace tarnpro {

// "host:port" of a proxy address, without its scheme and any login.
std::string ProxyHostAndPort(std::string proxy) {
  if (const auto scheme = proxy.find("://"); scheme != std::string::npos)
    proxy.erase(0, scheme + 3);
  if (const auto at = proxy.rfind('@'); at != std::string::npos) proxy.erase(0, at + 1);
  while (!proxy.empty() && proxy.back() == '/') proxy.pop_back();
  return proxy;
}

void LogProxyLoginRefused(const std::string& proxy, const std::vector<std::string>& schemes,
                          ProxyLoginAnswer answer) {
  std::string offered;
  for (const std::string& scheme : schemes) offered += (offered.empty() ? "" : ", ") + scheme;
  const char* tried = "";
  switch (answer) {
    case ProxyLoginAnswer::kNone:
      tried = "no login to answer with (PROXY=user:password@host:port gives one)";
      break;
    case ProxyLoginAnswer::kSettingUser:
      tried = "the user and password given were not accepted";
      break;
    case ProxyLoginAnswer::kOwnLogin:
      tried = "the logged-on user's own login was not accepted";
      break;
  }
  const std::string address = ProxyHostAndPort(proxy);
  Log("proxy asked for a login: ", address.empty() ? "the proxy" : address, " offers ",
      offered.empty() ? "no scheme" : offered, "; ", tried,
      "; the request ends as if the server could not be reached");
}

}  // namespace tarnpro
