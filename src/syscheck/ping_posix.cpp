/*
 * Sends one ICMP echo request over IPv4 or IPv6 and times the matching reply. Ping resolves the
 * host, opens a datagram or raw socket, builds the packet and then polls until Classify recognises
 * the reply or an error about this request, or the deadline passes. An unresolved name, a refused
 * socket, an error packet and a time-out all come back as -1. Probes share only the atomic
 * sequence counter, which tells apart those running at once in the process.
 */
#include "syscheck/ping_posix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "base/unique_fd_posix.h"
#include "syscheck/tcp_connect.h"

namespace tarnpro {

namespace {

constexpr std::uint8_t kEchoRequestV4 = 8;
constexpr std::uint8_t kEchoReplyV4 = 0;
constexpr std::uint8_t kEchoRequestV6 = 128;
constexpr std::uint8_t kEchoReplyV6 = 129;
// Type and code take one byte each, then checksum, id and sequence two bytes each, at offsets 2, 4
// and 6.
constexpr std::size_t kIcmpHeaderSize = 8;
constexpr std::size_t kIpv6HeaderSize = 40;
constexpr std::size_t kEchoDataSize = 32;

using Socket = UniqueFd;

// freeaddrinfo releases the whole list, so only its head may be owned; entries reached through
// ai_next are borrowed.
struct AddrInfoDeleter {
  void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

// Holds a copy of the address, so it stays usable after the resolver's list is freed.
struct Target {
  sockaddr_storage address{};
  socklen_t length = 0;
  bool v6 = false;
};

std::optional<Target> Resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type; the ICMP
  // socket is opened separately.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  const std::unique_ptr<addrinfo, AddrInfoDeleter> owner(found);
  // The first IPv4 or IPv6 entry in the resolver's order wins. Later addresses are not tried when
  // that one stays silent.
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) ||
        entry->ai_addrlen > sizeof(sockaddr_storage)) {
      continue;
    }
    Target target;
    std::memcpy(&target.address, entry->ai_addr, entry->ai_addrlen);
    target.length = entry->ai_addrlen;
    target.v6 = entry->ai_family == AF_INET6;
    return target;
  }
  return std::nullopt;
}

// Network byte order, high byte first: 0x12 0x34 reads as 0x1234 on any host.
std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

void Write16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 8);
  p[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Opens the ICMP socket; *raw tells which kind it is.
Socket OpenSocket(bool v6, IcmpSocketKind kind, bool* raw) {
  const int family = v6 ? AF_INET6 : AF_INET;
  const int protocol = v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  // With kDatagramThenRaw the raw socket is tried only when errno says the datagram kind is
  // forbidden or unsupported. Any other failure returns the invalid socket, which the caller must
  // test for.
  if (kind != IcmpSocketKind::kRawOnly) {
    *raw = false;
    Socket datagram(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol));
    if (datagram.valid() || kind == IcmpSocketKind::kDatagramOnly) return datagram;
    // Datagram ICMP sockets are limited by net.ipv4.ping_group_range.
    if (errno != EACCES && errno != EPERM && errno != EPROTONOSUPPORT) return datagram;
  }
  *raw = true;
  return Socket(socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol));
}

// The options' results are not examined: if one is refused, the probe still runs with the system's
// default.
void ConfigureSocket(const Socket& sock, bool v6, bool raw) {
  const int ttl = kPingTimeToLive;
  const int on = 1;
  if (v6) {
    setsockopt(sock.get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof(ttl));
    // Error replies to a datagram socket come back as a failed receive.
    if (!raw) setsockopt(sock.get(), IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof(on));
    // A raw ICMPv6 socket would otherwise receive the host's other ICMPv6 traffic, such as
    // neighbour discovery. The types passed here must match those Classify handles, since a
    // blocked type never reaches it.
    if (raw) {
      icmp6_filter filter;
      ICMP6_FILTER_SETBLOCKALL(&filter);
      for (int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG,
                       ICMP6_TIME_EXCEEDED, ICMP6_PARAM_PROB}) {
        ICMP6_FILTER_SETPASS(type, &filter);
      }
      setsockopt(sock.get(), IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof(filter));
    }
  } else {
    setsockopt(sock.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
    if (!raw) setsockopt(sock.get(), IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
  }
}

bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b, bool v6) {
  // The family is compared first because the casts below rely on it. Ports play no part in ICMP
  // and are ignored.
  if (a.ss_family != b.ss_family) return false;
  if (v6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof(x.sin6_addr)) == 0;
  }
  const auto& x = reinterpret_cast<const sockaddr_in&>(a);
  const auto& y = reinterpret_cast<const sockaddr_in&>(b);
  return x.sin_addr.s_addr == y.sin_addr.s_addr;
}

// kUnrelated keeps Ping waiting; the other two end it.
enum class Packet { kUnrelated, kReply, kError };

struct Probe {
  bool v6 = false;
  bool raw = false;
  std::uint16_t id = 0;  // checked on raw sockets only: the kernel sets it on datagram ones
  std::uint16_t sequence = 0;
};

// Serves both for a reply and for the request quoted in an error. The size test comes first
// because it guards the reads up to byte 7.
bool IsOurEcho(const Probe& probe, const std::uint8_t* icmp, std::size_t size,
               std::uint8_t echo_type) {
  return size >= kIcmpHeaderSize && icmp[0] == echo_type &&
         (!probe.raw || Read16(icmp + 4) == probe.id) && Read16(icmp + 6) == probe.sequence;
}

bool IsErrorType(const Probe& probe, std::uint8_t type) {
  if (probe.v6) return type >= 1 && type <= 4;  // unreachable, too big, time exceeded, parameter
  return type == 3 || type == 4 || type == 11 || type == 12;  // unreachable, quench, time, param
}

// What one received packet means for the probe. Raw IPv4 sockets deliver the
// IP header too; everything else starts at the ICMP header.
Packet Classify(const Probe& probe, const std::uint8_t* data, std::size_t size,
                const sockaddr_storage& from, const sockaddr_storage& target) {
  const std::uint8_t* icmp = data;
  if (probe.raw && !probe.v6) {
    if (size < 20 || (data[0] >> 4) != 4) return Packet::kUnrelated;
    // The low four bits count 32-bit words: 0x45 means version 4 and 5 * 4 = 20 bytes, 0x46 means
    // 24 bytes with options.
    const std::size_t header = static_cast<std::size_t>(data[0] & 0x0F) * 4;
    if (header < 20 || size < header) return Packet::kUnrelated;
    icmp += header;
    size -= header;
  }
  if (size < kIcmpHeaderSize) return Packet::kUnrelated;
  const std::uint8_t reply_type = probe.v6 ? kEchoReplyV6 : kEchoReplyV4;
  if (IsOurEcho(probe, icmp, size, reply_type)) {
    // A raw socket also sees replies to other processes' probes, whose id and sequence may
    // coincide, so the sender must be the target as well.
    if (probe.raw && !SameAddress(from, target, probe.v6)) return Packet::kUnrelated;
    return icmp[1] == 0 ? Packet::kReply : Packet::kError;
  }
  if (!IsErrorType(probe, icmp[0])) return Packet::kUnrelated;
  // An error reply quotes the IP header and the start of our echo request.
  const std::uint8_t* quoted = icmp + kIcmpHeaderSize;
  std::size_t quoted_size = size - kIcmpHeaderSize;
  std::size_t inner_header = kIpv6HeaderSize;
  if (!probe.v6) {
    if (quoted_size < 20) return Packet::kUnrelated;
    // Options can lengthen the quoted header too, so its own length field locates the echo request
    // behind it.
    inner_header = static_cast<std::size_t>(quoted[0] & 0x0F) * 4;
  }
  if (quoted_size < inner_header) return Packet::kUnrelated;
  quoted += inner_header;
  quoted_size -= inner_header;
  const std::uint8_t request_type = probe.v6 ? kEchoRequestV6 : kEchoRequestV4;
  // The sender is not compared here, because an error such as time exceeded comes from a router on
  // the way, not from the target. The quoted id and sequence tie it to this probe.
  return IsOurEcho(probe, quoted, quoted_size, request_type) ? Packet::kError : Packet::kUnrelated;
}

// Unsigned, so it wraps from 65535 to 0. Probes of one process send the same id, which leaves the
// sequence to distinguish them.
std::atomic<std::uint16_t> next_sequence{1};

class PosixPinger : public Pinger {
 public:
  PosixPinger(int timeout_ms, IcmpSocketKind kind) : timeout_ms_(timeout_ms), kind_(kind) {}

  int Connect(const std::string& address) override { return TcpConnectTime(address, timeout_ms_); }

  int Ping(const std::string& host) override {
    const std::optional<Target> target = Resolve(host);
    if (!target) return -1;
    Probe probe;
    probe.v6 = target->v6;
    const Socket sock = OpenSocket(probe.v6, kind_, &probe.raw);
    if (!sock.valid()) return -1;
    ConfigureSocket(sock, probe.v6, probe.raw);
    // The id field has 16 bits, so a larger process id is cut: 70000 becomes 4464.
    probe.id = static_cast<std::uint16_t>(getpid() & 0xFFFF);
    probe.sequence = next_sequence++;

    // Starts as zeros, which sets the code to 0 and leaves the checksum field zero while the sum
    // is taken. The checksum must therefore be written last, after the id, sequence and data.
    std::array<std::uint8_t, kIcmpHeaderSize + kEchoDataSize> request{};
    request[0] = probe.v6 ? kEchoRequestV6 : kEchoRequestV4;
    Write16(&request[4], probe.id);
    Write16(&request[6], probe.sequence);
    // The letters run from a to w and start again: byte 22 is w, byte 23 is a, and the last, byte
    // 31, is i.
    for (std::size_t i = 0; i < kEchoDataSize; ++i) {
      request[kIcmpHeaderSize + i] = static_cast<std::uint8_t>('a' + i % 23);
    }
    // The kernel fills in the ICMPv6 checksum, which covers the addresses.
    if (!probe.v6) Write16(&request[2], IcmpChecksum(request.data(), request.size()));

    // The time-out counts from here, so the name lookup above is not part of it. The steady clock
    // is unaffected by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeout_ms_);
    if (sendto(sock.get(), request.data(), request.size(), 0,
               reinterpret_cast<const sockaddr*>(&target->address), target->length) < 0) {
      return -1;
    }
    std::array<std::uint8_t, 2048> buffer{};
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now > deadline) return -1;
      // Worked out anew on each pass, so unrelated packets cannot prolong the wait. Rounding up
      // matters: 0.4 ms cut to 0 would make poll give up before the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      pollfd waiting{sock.get(), POLLIN, 0};
      const int ready = poll(&waiting, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return -1;
      sockaddr_storage from{};
      socklen_t from_length = sizeof(from);
      const ssize_t received = recvfrom(sock.get(), buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&from), &from_length);
      if (received < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return -1;  // a queued error reply (datagram sockets) or a failed socket
      }
      const auto elapsed = std::chrono::steady_clock::now() - start;
      switch (Classify(probe, buffer.data(), static_cast<std::size_t>(received), from,
                       target->address)) {
        case Packet::kUnrelated:
          continue;
        case Packet::kError:
          return -1;
        case Packet::kReply:
          // The rounded-up wait can let a reply in just after the limit, so the time is compared
          // once more.
          if (elapsed > std::chrono::milliseconds(timeout_ms_)) return -1;
          // Whole milliseconds, cut down: a reply within 1 ms returns 0, which is a success; only
          // -1 means failure.
          return static_cast<int>(
              std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
      }
    }
  }

 private:
  int timeout_ms_;
  IcmpSocketKind kind_;
};

}  // namespace

// The Internet checksum: adds 16-bit big-endian words, folds the carries back in and inverts the
// result. The bytes 08 00 00 00 00 01 00 01 sum to 0x0802 and give 0xF7FD.
std::uint16_t IcmpChecksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  }
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (size % 2 != 0) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::unique_ptr<Pinger> MakePosixPinger(int timeout_ms, IcmpSocketKind kind) {
  return std::make_unique<PosixPinger>(timeout_ms, kind);
}

std::unique_ptr<Pinger> MakeSystemPinger(int timeout_ms) {
  return MakePosixPinger(timeout_ms, IcmpSocketKind::kDatagramThenRaw);
}

}  // namespace tarnpro
