// What the support log says of a proxy that asked for a login (407) and
// still refused after the one it was offered.
#pragma once

#include <string>
#include <vector>

namespace tarnpro {

// How the launcher answered the proxy's request for a login.
enum class ProxyLoginAnswer {
  kNone,         // no user in PROXY and no scheme that takes the user's own login
  kSettingUser,  // the user and password of PROXY (or of the system's proxy address)
  kOwnLogin,     // the logged-on user's own credentials (NTLM, Negotiate)
};

// "host:port" of a proxy address, without its scheme, any login and a final
// "/".
std::string ProxyHostAndPort(std::string proxy);

// Logs "proxy asked for a login: HOST:PORT offers SCHEMES; WHAT WAS TRIED".
// The proxy's address is logged without its scheme and any login in it
// (the environment's may hold one); no password is ever passed here.
void LogProxyLoginRefused(const std::string& proxy, const std::vector<std::string>& schemes,
                          ProxyLoginAnswer answer);

}  // namespace tarnpro
