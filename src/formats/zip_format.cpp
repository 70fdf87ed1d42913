/*
 * Reads the structure of a ZIP archive from its end: FindDirectory locates the central directory,
 * ZipDirectoryReader walks its records one by one, and ZipEntryDataOffset turns an entry into the
 * position of its compressed bytes. Reads go through ZipArchiveFile::ReadAt, which checks the
 * range against the file's size and serves small ones from a shared window. Nothing is inflated
 * here; a structure that does not add up raises through ThrowDamagedZip.
 */
#include "formats/zip_format.h"

#include <algorithm>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/text_encoding.h"
#include "formats/cp437.h"
#include "formats/zip_names.h"

#include <zlib.h>

namespace tarnpro {

namespace {

// Signatures as Le32 reads them: the bytes 50 4B 03 04 in the file give 0x04034b50.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

// Sizes of the fixed parts only; names, extra fields and comments follow them with lengths of
// their own.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
// Reads smaller than half of this come from one read of this much.
constexpr std::size_t kReadAheadWindow = 64 * 1024;
// The directory is read in pieces of this size; the largest record fits.
constexpr std::size_t kDirectoryBuffer = 256 * 1024;

constexpr std::uint16_t kExtraZip64 = 0x0001;
constexpr std::uint16_t kExtraTimestamp = 0x5455;
constexpr std::uint16_t kExtraUnicodePath = 0x7075;

// Host system byte of "version made by".
constexpr unsigned kMadeOnUnix = 3;

// Built byte by byte, so neither the alignment of p nor the host's byte order matters: 50 4B gives
// 0x4B50.
std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(Le16(p)) | (static_cast<std::uint32_t>(Le16(p + 2)) << 16);
}

std::uint64_t Le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// Where the central directory lies and how many entries it holds.
struct DirectoryLocation {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  bool zip64 = false;
  std::uint64_t end = 0;  // first byte of the end records that follow it
};

// The end record can be followed by a comment of up to 65535 bytes, so the last 65557 bytes at
// most are searched for it. Its 16-bit and 32-bit values are taken first and replaced as a whole
// when a ZIP64 record is found.
DirectoryLocation FindDirectory(ZipArchiveFile& file) {
  const std::uint64_t file_size = file.size();
  if (file_size < kEndSize) ThrowDamagedZip(file.path(), "arquivo curto demais");
  const auto tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndSize + kMaxCommentSize));
  const std::uint64_t tail_offset = file_size - tail_size;
  std::vector<unsigned char> tail(tail_size);
  file.ReadAt(tail_offset, tail.data(), tail_size);

  // The last end record whose comment fits in the file.
  std::size_t found = tail_size;
  // The decrement in the condition makes the first candidate tail_size - 22 and the last 0, so a
  // whole record fits at each i. In a file of exactly 22 bytes only i = 0 is tried.
  for (std::size_t i = tail_size - kEndSize + 1; i-- > 0;) {
    if (Le32(&tail[i]) == kEndSignature && i + kEndSize + Le16(&tail[i + 20]) <= tail_size) {
      found = i;
      break;
    }
  }
  if (found == tail_size) ThrowDamagedZip(file.path(), "fim do diretório central não encontrado");
  const unsigned char* end = &tail[found];
  const std::uint64_t end_offset = tail_offset + found;

  DirectoryLocation location;
  std::uint32_t disk = Le16(end + 4);
  std::uint32_t directory_disk = Le16(end + 6);
  std::uint64_t entries_on_disk = Le16(end + 8);
  location.entries = Le16(end + 10);
  location.size = Le32(end + 12);
  location.offset = Le32(end + 16);
  location.end = end_offset;

  // The ZIP64 locator, when there is one, stands directly before the end record. Without its
  // signature the values read above stay in force.
  if (end_offset >= kZip64LocatorSize) {
    unsigned char locator[kZip64LocatorSize];
    file.ReadAt(end_offset - kZip64LocatorSize, locator, sizeof locator);
    if (Le32(locator) == kZip64LocatorSignature) {
      const std::uint64_t record_offset = Le64(locator + 8);
      if (Le32(locator + 16) > 1) ThrowDamagedZip(file.path(), "arquivo em vários volumes");
      // The first test keeps the subtraction in the second from wrapping; together they require
      // the 56 bytes of the record to lie before the locator.
      if (record_offset > end_offset - kZip64LocatorSize ||
          end_offset - kZip64LocatorSize - record_offset < kZip64EndSize) {
        ThrowDamagedZip(file.path(), "registro ZIP64 fora do arquivo");
      }
      unsigned char record[kZip64EndSize];
      file.ReadAt(record_offset, record, sizeof record);
      if (Le32(record) != kZip64EndSignature) {
        ThrowDamagedZip(file.path(), "registro ZIP64 sem assinatura");
      }
      disk = Le32(record + 16);
      directory_disk = Le32(record + 20);
      entries_on_disk = Le64(record + 24);
      location.entries = Le64(record + 32);
      location.size = Le64(record + 40);
      location.offset = Le64(record + 48);
      location.zip64 = true;
      location.end = record_offset;
    }
  }
  if (disk != 0 || directory_disk != 0 || entries_on_disk != location.entries) {
    ThrowDamagedZip(file.path(), "arquivo em vários volumes");
  }
  // Written as a subtraction because offset + size could wrap with 64-bit values from the file and
  // pass a plain comparison.
  if (location.offset > location.end || location.size > location.end - location.offset) {
    ThrowDamagedZip(file.path(), "diretório central fora do arquivo");
  }
  return location;
}

// Applies the extra fields of a central directory entry that this reader
// understands. raw_name is the name as stored, which the Unicode path field
// must match by its CRC-32 to count.
void ApplyExtraFields(const std::string& archive_path, const unsigned char* extra,
                      std::size_t extra_size, const std::string& raw_name, ZipDirectoryEntry& entry,
                      bool& unicode_name_found) {
  bool zip64_needed = entry.size == 0xFFFFFFFF || entry.compressed_size == 0xFFFFFFFF ||
                      entry.local_header_offset == 0xFFFFFFFF;
  std::size_t pos = 0;
  // pos never exceeds extra_size, because a field's size is checked before pos moves past it; the
  // unsigned subtraction therefore cannot wrap.
  while (extra_size - pos >= 4) {
    const std::uint16_t id = Le16(extra + pos);
    const std::size_t size = Le16(extra + pos + 2);
    const unsigned char* data = extra + pos + 4;
    if (size > extra_size - pos - 4) break;  // padding some tools leave: ignored
    pos += 4 + size;
    if (id == kExtraZip64 && zip64_needed) {
      // Only the fields whose header value is all ones are present, in this order.
      std::size_t at = 0;
      for (std::uint64_t* field :
           {&entry.size, &entry.compressed_size, &entry.local_header_offset}) {
        // With size and offset all ones but a compressed size of 500, the field holds 16 bytes:
        // the first eight go to size, the next eight to the offset, and the compressed size keeps
        // 500.
        if (*field != 0xFFFFFFFF) continue;
        if (size - at < 8) ThrowDamagedZip(archive_path, "campo ZIP64 incompleto");
        *field = Le64(data + at);
        at += 8;
      }
      // A second ZIP64 field is then ignored, and the check after the loop knows the real values
      // arrived.
      zip64_needed = false;
    } else if (id == kExtraTimestamp && size >= 5 && (data[0] & 1) != 0) {
      // Signed, so that times before 1970 survive: 0xFFFFFFFF becomes -1, one second before the
      // epoch.
      entry.unix_mtime = static_cast<std::int32_t>(Le32(data + 1));
    } else if (id == kExtraUnicodePath && size >= 5 && data[0] == 1) {
      const std::string unicode(reinterpret_cast<const char*>(data + 5), size - 5);
      const auto name_crc = static_cast<std::uint32_t>(
          ::crc32(0, reinterpret_cast<const unsigned char*>(raw_name.data()),
                  static_cast<unsigned>(raw_name.size())));
      // A tool that renames an entry but copies this field along leaves the CRC of the old name,
      // and the stale Unicode name must not win.
      if (Le32(data + 1) == name_crc && IsValidUtf8(unicode)) {
        entry.name = unicode;
        unicode_name_found = true;
      }
    }
  }
  if (zip64_needed) ThrowDamagedZip(archive_path, "campo ZIP64 ausente");
}

}  // namespace

ZipArchiveFile::ZipArchiveFile(const std::string& path)
    : path_(path), in_(PathFromUtf8(path), std::ios::binary) {
  if (in_) in_.seekg(0, std::ios::end);
  const auto end = in_ ? static_cast<std::streamoff>(in_.tellg()) : -1;
  if (!in_ || end < 0) throw Error("Não foi possível abrir o arquivo " + path);
  size_ = static_cast<std::uint64_t>(end);
}

// The window holds window_fill_ bytes of the file from window_start_. A read of 30 bytes at 1000
// outside it loads up to 64 KiB from 1000, and one at 1030 then comes from memory. Reads of 32 KiB
// or more bypass the window and leave it as it was.
void ZipArchiveFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  if (offset > size_ || count > size_ - offset) ThrowDamagedZip(path_, "fim inesperado");
  char* const out = static_cast<char*>(buffer);
  if (offset >= window_start_ && offset - window_start_ + count <= window_fill_) {
    std::copy_n(window_.data() + (offset - window_start_), count, out);
    return;
  }
  if (count >= kReadAheadWindow / 2) return ReadFromFile(offset, out, count);
  if (window_.empty()) window_.resize(kReadAheadWindow);
  // Near the end of the file the window fills only partly, yet it still covers count, which was
  // checked against the same remainder above.
  window_fill_ = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - offset, window_.size()));
  window_start_ = offset;
  ReadFromFile(offset, window_.data(), window_fill_);
  std::copy_n(window_.data(), count, out);
}

void ZipArchiveFile::ReadFromFile(std::uint64_t offset, char* buffer, std::size_t count) {
  // A failed earlier read leaves the stream's error bits set, and with them the seek and the read
  // would fail too.
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(offset));
  in_.read(buffer, static_cast<std::streamsize>(count));
  if (!in_ || static_cast<std::size_t>(in_.gcount()) != count) {
    // The failed read may have been filling the window, so its contents must not answer a later
    // ReadAt.
    window_fill_ = 0;
    ThrowDamagedZip(path_, "erro de leitura");
  }
}

void ThrowDamagedZip(const std::string& archive_path, const std::string& detail) {
  throw Error("Arquivo ZIP danificado: " + archive_path + " (" + detail + ")");
}

ZipDirectoryReader::ZipDirectoryReader(ZipArchiveFile& file) : file_(file) {
  const DirectoryLocation location = FindDirectory(file);
  offset_ = location.offset;
  size_ = location.size;
  expected_entries_ = location.entries;
  zip64_ = location.zip64;
  // Room for the largest record: its header and three 16-bit sized fields.
  buffer_.resize(kDirectoryBuffer);
}

// Starts the walk over without searching for the end record again; the emptied buffer makes the
// next Need read from the file.
void ZipDirectoryReader::Rewind() {
  position_ = 0;
  entries_read_ = 0;
  buffer_start_ = 0;
  buffer_fill_ = 0;
}

// A record takes at least 46 bytes, so a directory of 460 bytes gives 10 at most, whatever count
// it claims. The result can also be too low: without ZIP64, 65537 entries are stated as 1.
std::uint64_t ZipDirectoryReader::stated_entries() const {
  return std::min<std::uint64_t>(expected_entries_, size_ / kCentralHeaderSize);
}

// Returns count contiguous bytes at position_, refilling from there when the buffer does not cover
// them. The caller must have checked that count bytes are left in the directory; the pointer holds
// until the next refill.
const unsigned char* ZipDirectoryReader::Need(std::size_t count) {
  if (position_ < buffer_start_ || position_ + count > buffer_start_ + buffer_fill_) {
    buffer_start_ = position_;
    buffer_fill_ =
        static_cast<std::size_t>(std::min<std::uint64_t>(size_ - position_, buffer_.size()));
    file_.ReadAt(offset_ + position_, buffer_.data(), buffer_fill_);
  }
  return buffer_.data() + (position_ - buffer_start_);
}

bool ZipDirectoryReader::Next(ZipDirectoryEntry& entry) {
  if (position_ >= size_) {
    // Without ZIP64 the stated count has 16 bits, so the entries read are compared modulo 65536:
    // 65537 of them match a stated 1.
    const std::uint64_t counted = zip64_ ? entries_read_ : entries_read_ & 0xFFFF;
    if (counted != expected_entries_) {
      ThrowDamagedZip(file_.path(), "número de entradas incorreto");
    }
    return false;
  }
  const std::uint64_t left = size_ - position_;
  if (left < kCentralHeaderSize || Le32(Need(kCentralHeaderSize)) != kCentralHeaderSignature) {
    ThrowDamagedZip(file_.path(), "entrada do diretório central inválida");
  }
  const unsigned char* fixed = Need(kCentralHeaderSize);
  const std::size_t name_size = Le16(fixed + 28);
  const std::size_t extra_size = Le16(fixed + 30);
  const std::size_t comment_size = Le16(fixed + 32);
  const std::size_t record_size = kCentralHeaderSize + name_size + extra_size + comment_size;
  if (record_size > left) ThrowDamagedZip(file_.path(), "entrada do diretório central cortada");
  // This call may refill the buffer and overwrite what fixed points to, so only header is used
  // from here on.
  const unsigned char* header = Need(record_size);

  // The caller may pass the same entry again; resetting it keeps optional values, such as a Unix
  // time, from carrying over to the next record.
  entry = ZipDirectoryEntry();
  entry.flags = Le16(header + 8);
  entry.method = Le16(header + 10);
  entry.dos_time = Le16(header + 12);
  entry.dos_date = Le16(header + 14);
  entry.crc32 = Le32(header + 16);
  entry.compressed_size = Le32(header + 20);
  entry.size = Le32(header + 24);
  entry.local_header_offset = Le32(header + 42);
  const std::string raw_name(reinterpret_cast<const char*>(header + kCentralHeaderSize), name_size);
  bool unicode_name_found = false;
  ApplyExtraFields(file_.path(), header + kCentralHeaderSize + name_size, extra_size, raw_name,
                   entry, unicode_name_found);
  // The flag outranks a matching Unicode path field. Bytes that are not valid UTF-8 still become
  // the name, with name_is_utf8 false to tell the caller.
  if ((entry.flags & kZipFlagUtf8) != 0) {
    entry.name = raw_name;
    entry.name_is_utf8 = IsValidUtf8(raw_name);
  } else if (!unicode_name_found) {
    const bool made_on_unix = (Le16(header + 4) >> 8) == kMadeOnUnix;
    entry.name = made_on_unix && IsValidUtf8(raw_name) ? raw_name : Cp437ToUtf8(raw_name);
  }
  // Moves on only once the record is accepted; after an exception the reader still stands at the
  // same record.
  position_ += record_size;
  ++entries_read_;
  return true;
}

std::vector<ZipDirectoryEntry> ReadZipDirectory(ZipArchiveFile& file) {
  ZipDirectoryReader reader(file);
  std::vector<ZipDirectoryEntry> entries;
  ZipDirectoryEntry entry;
  while (reader.Next(entry)) entries.push_back(std::move(entry));
  return entries;
}

// Uses the name and extra lengths of the local header, which may differ from those in the
// directory. A header at 100 with a name of 8 bytes and no extra field puts the data at 138. The
// sum cannot wrap, as ReadAt has already bounded the header's offset by the file's size.
std::uint64_t ZipEntryDataOffset(ZipArchiveFile& file, const ZipDirectoryEntry& entry) {
  unsigned char header[kLocalHeaderSize];
  file.ReadAt(entry.local_header_offset, header, sizeof header);
  if (Le32(header) != kLocalHeaderSignature) {
    ThrowDamagedZip(file.path(), "cabeçalho local ausente em " + entry.name);
  }
  const std::uint64_t data =
      entry.local_header_offset + kLocalHeaderSize + Le16(header + 26) + Le16(header + 28);
  if (data > file.size() || entry.compressed_size > file.size() - data) {
    ThrowDamagedZip(file.path(), "dados fora do arquivo em " + entry.name);
  }
  return data;
}

}  // namespace tarnpro
