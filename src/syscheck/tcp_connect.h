// One TCP connection attempt, as the reachability check makes it to a proxy
// when no probe host answers the echo (a network that blocks ICMP).
#pragma once

#include <string>

namespace tarnpro {

// "host:port" or "[v6]:port": the milliseconds until the host accepted the
// connection (closed at once, nothing sent), or -1 when the name does not
// resolve, the port is refused or no answer came within timeout_ms. Never
// raises; releases everything it opened.
int TcpConnectTime(const std::string& address, int timeout_ms);

// The host and the port of "host:port" or "[v6]:port"; false when either
// is missing.
bool SplitHostAndPort(const std::string& address, std::string& host, std::string& port);

}  // namespace tarnpro
