// One ICMP echo probe of a host name or address.
#pragma once

#include <memory>
#include <string>

namespace tarnpro {

inline constexpr int kPingTimeoutMs = 5000;
inline constexpr int kPingTimeToLive = 128;

class Pinger {
 public:
  virtual ~Pinger() = default;
  // Resolves the entry as a host name and sends one echo request (ICMPv6 for
  // an IPv6 address). Returns the round trip in milliseconds when an echo
  // reply reporting success arrived within the time-out, else -1. Never
  // raises; releases everything it opened.
  virtual int Ping(const std::string& host) = 0;
  // Opens a TCP connection to "host:port" (a proxy) within the same
  // time-out: the milliseconds it took, or -1 (see TcpConnectTime). Never
  // raises.
  virtual int Connect(const std::string& address) = 0;
};

// The platform's real probe: IcmpSendEcho2 / Icmp6SendEcho2 on Windows, an
// ICMP datagram socket (raw socket as fallback) on POSIX; a plain socket's
// connect for Connect.
std::unique_ptr<Pinger> MakeSystemPinger(int timeout_ms = kPingTimeoutMs);

}  // namespace tarnpro
