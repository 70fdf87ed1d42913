// Builds a small ZIP archive in memory: deflated members, CRC-32, the
// modification time as a DOS time stamp and as a UTC extended time stamp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnpro::publish {

struct ZipMember {
  std::string name;            // stored name, "/" separated, UTF-8
  std::string data;            // the member's bytes
  std::int64_t unix_time = 0;  // modification time, seconds since 1970 (UTC)
};

// The bytes of an archive holding the members in order. Raises Error when a
// member is too large for an archive without ZIP64 (4 GiB) or zlib fails.
std::string MakeZip(const std::vector<ZipMember>& members);

// The DOS date (high 16 bits) and time (low 16 bits) of a time in local time,
// clamped to the DOS range 1980..2107.
std::uint32_t DosDateTime(std::int64_t unix_time);

}  // namespace tarnpro::publish
