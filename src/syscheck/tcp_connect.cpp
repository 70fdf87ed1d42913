#include "syscheck/tcp_connect.h"

namespace tarnpro {

bool SplitHostAndPort(const std::string& address, std::string& host, std::string& port) {
  std::size_t colon = std::string::npos;
  if (!address.empty() && address.front() == '[') {
    const std::size_t close = address.find(']');
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') {
      return false;
    }
    host = address.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    host = address.substr(0, colon);
  }
  port = address.substr(colon + 1);
  return !host.empty() && !port.empty();
}

}  // namespace tarnpro
