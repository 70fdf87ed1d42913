// The PROXY setting as the HTTP transport takes it.
#pragma once

#include <string>

#include "net/http_transport.h"

namespace tarnpro {

// "" is the system's configuration, "nenhum" (in any case) no proxy, and
// anything else the proxy's "host:port" (an "http://" in front and a "/"
// behind are dropped).
HttpProxy ProxyFromSetting(const std::string& setting);

}  // namespace tarnpro
