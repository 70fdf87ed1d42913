// The POSIX probe with a choice of ICMP socket, so that tests can run each
// kind on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "syscheck/ping.h"

namespace tarnpro {

enum class IcmpSocketKind {
  kDatagramThenRaw,  // datagram socket; a raw one where datagram ones are refused
  kDatagramOnly,
  kRawOnly,
};

// The Internet checksum (one's complement sum of 16-bit big-endian words).
std::uint16_t IcmpChecksum(const std::uint8_t* data, std::size_t size);

// A probe with the given time-out that uses sockets of the given kind.
std::unique_ptr<Pinger> MakePosixPinger(int timeout_ms, IcmpSocketKind kind);

}  // namespace tarnpro
