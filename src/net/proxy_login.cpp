#include "net/proxy_login.h"

#include "base/support_log.h"

namespace tarnpro {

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
  Log("proxy asked for a login: ", proxy.empty() ? "the proxy" : proxy, " offers ",
      offered.empty() ? "no scheme" : offered, "; ", tried,
      "; the request ends as if the server could not be reached");
}

}  // namespace tarnpro
