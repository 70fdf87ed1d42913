#include "zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <limits>

#include "base/error.h"

namespace tarnpro::publish {

namespace {

void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

std::uint32_t Crc32(const std::string& data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const char* next = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(next), chunk);
    next += chunk;
    left -= chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

// Raw deflate (no zlib header), as ZIP method 8 wants it.
// Appends the raw deflate stream of data to out, in place: a large member
// is held once beside its archive. Returns the stream's size.
std::size_t AppendDeflated(const std::string& data, std::string& out) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw Error("zlib cannot start compressing");
  }
  const std::size_t start = out.size();
  out.resize(start + deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data() + start);
  stream.avail_out = static_cast<uInt>(out.size() - start);
  const int result = deflate(&stream, Z_FINISH);
  const std::size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw Error("zlib failed to compress an archive member");
  out.resize(start + produced);
  return produced;
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 128; });
}

}  // namespace

std::uint32_t DosDateTime(std::int64_t unix_time) {
  const std::time_t time = static_cast<std::time_t>(unix_time);
  std::tm local{};
#if defined(_WIN32)
  if (localtime_s(&local, &time) != 0) return (1u << 21) | (1u << 16);  // 1980-01-01
#else
  if (localtime_r(&time, &local) == nullptr) return (1u << 21) | (1u << 16);
#endif
  int year = local.tm_year + 1900;
  if (year < 1980) return (1u << 21) | (1u << 16);
  if (year > 2107) year = 2107;
  const auto date =
      static_cast<std::uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  const auto clock =
      static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return (date << 16) | clock;
}

std::string MakeZip(const std::vector<ZipMember>& members) {
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  std::string archive;
  std::string directory;
  for (const ZipMember& member : members) {
    if (member.data.size() >= kLimit || member.name.size() > 0xFFFF) {
      throw Error("Archive member too large: " + member.name);
    }
    if (archive.size() >= kLimit) throw Error("Archive too large");
    const auto offset = static_cast<std::uint32_t>(archive.size());
    // The data first, after room for the header that names its size.
    const std::size_t header_size = 30 + member.name.size() + 9;
    archive.resize(archive.size() + header_size);
    std::size_t packed_size = AppendDeflated(member.data, archive);
    std::uint32_t method = 8;
    if (packed_size >= member.data.size()) {
      archive.resize(offset + header_size);  // incompressible: store it
      archive += member.data;
      packed_size = member.data.size();
      method = 0;
    }
    const std::uint32_t crc = Crc32(member.data);
    const std::uint32_t dos = DosDateTime(member.unix_time);
    const std::uint32_t flags = IsAscii(member.name) ? 0 : (1u << 11);  // UTF-8 name
    // Extended time stamp ("UT"): the modification time in UTC.
    std::string extra;
    Put16(extra, 0x5455);
    Put16(extra, 5);
    extra += static_cast<char>(1);
    Put32(extra, static_cast<std::uint32_t>(
                     std::clamp<std::int64_t>(member.unix_time, 0, std::int64_t{0xFFFFFFFF})));

    std::string common;  // version needed .. extra length, shared by both headers
    Put16(common, 20);
    Put16(common, flags);
    Put16(common, method);
    Put32(common, dos);
    Put32(common, crc);
    Put32(common, static_cast<std::uint32_t>(packed_size));
    Put32(common, static_cast<std::uint32_t>(member.data.size()));
    Put16(common, static_cast<std::uint32_t>(member.name.size()));
    Put16(common, static_cast<std::uint32_t>(extra.size()));

    std::string header;
    Put32(header, 0x04034b50);
    header += common + member.name + extra;
    if (header.size() != header_size) throw Error("Archive header of unexpected size");
    archive.replace(offset, header_size, header);

    Put32(directory, 0x02014b50);
    Put16(directory, 0x031E);  // made by: Unix, 3.0, so external attributes hold a mode
    directory += common;
    Put16(directory, 0);  // comment length
    Put16(directory, 0);  // disk number
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0100644u << 16);
    Put32(directory, offset);
    directory += member.name + extra;
  }
  if (archive.size() + directory.size() >= kLimit || members.size() > 0xFFFF) {
    throw Error("Archive too large");
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<std::uint32_t>(members.size()));
  Put16(archive, static_cast<std::uint32_t>(members.size()));
  Put32(archive, static_cast<std::uint32_t>(directory.size()));
  Put32(archive, directory_offset);
  Put16(archive, 0);
  return archive;
}

}  // namespace tarnpro::publish
