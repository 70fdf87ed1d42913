// The PROXY setting as the HTTP transport takes it.
#pragma once

#include <string>

#include "net/http_transport.h"

namespace tarnpro {

// "" is the system's configuration, "nenhum" (in any case) no proxy, and
// anything else the proxy's "[user[:password]@]host:port" (an "http://" in
// front and a "/" behind are dropped): the address is what follows the last
// "@", the user what comes before the first ":" ahead of it, the password the
// rest, all taken as written (no percent-decoding).
HttpProxy ProxyFromSetting(const std::string& setting);

}  // namespace tarnpro
