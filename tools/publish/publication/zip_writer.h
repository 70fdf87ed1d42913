// Builds ZIP archives: deflated members (stored when they do not shrink),
// CRC-32, the modification time as a DOS time stamp and as a UTC extended
// time stamp, the sizes in the local headers (no data descriptors), no
// ZIP64. Members are read and deflated in blocks, so that an archive file
// is made in memory that does not grow with its members.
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

// A member read from a file.
struct ZipFileMember {
  std::string name;            // stored name, "/" separated, UTF-8
  std::string path;            // the file (UTF-8 path) whose bytes it holds
  std::int64_t unix_time = 0;  // modification time, seconds since 1970 (UTC)
};

// The bytes of an archive holding the members in order. Raises Error when a
// member is too large for an archive without ZIP64 (4 GiB) or zlib fails.
std::string MakeZip(const std::vector<ZipMember>& members);

// Writes the archive of the files to target (UTF-8 path; created or
// emptied), the same bytes MakeZip gives for them, and flushes it to the
// disk. Raises Error where MakeZip does, when a file cannot be read or
// changes while it is read, and when target cannot be written (a full
// disk); target is then incomplete, for the caller to remove.
void WriteZipFile(const std::vector<ZipFileMember>& members, const std::string& target);

// The DOS date (high 16 bits) and time (low 16 bits) of a time in local time,
// clamped to the DOS range 1980..2107.
std::uint32_t DosDateTime(std::int64_t unix_time);

}  // namespace tarnpro::publish
