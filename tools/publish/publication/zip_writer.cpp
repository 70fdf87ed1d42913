/*
 * Builds ZIP archives in memory or in a file through one routine, so both get the same bytes. Each
 * member becomes a MemberSource that can be read twice, and WriteArchive sees its target only as
 * an ArchiveOutput. For each member it reserves room for the header, appends the deflated data,
 * replaces that with the plain bytes if nothing was gained, and then fills the header in. The
 * directory entries gather in a string that is appended last. A FileOutput is complete only after
 * Finish.
 */
#include "zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "file_output.h"
#include "signature/crypto.h"

namespace tarnpro::publish {

namespace {

// The largest 32-bit value is itself the ZIP64 mark, so sizes and offsets have to stay below it;
// hence the tests with >=.
constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kBlock = 1 << 16;

// ZIP numbers are little-endian, low byte first: 0x04034b50 through Put32 comes out as 50 4B 03
// 04.
void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 128; });
}

// Where an archive is written: appended to, with a header filled in once
// its member's sizes are known, and cut back when a member is stored
// instead of deflated.
class ArchiveOutput {
 public:
  virtual ~ArchiveOutput() = default;
  virtual std::uint64_t Size() const = 0;
  virtual void Append(std::string_view bytes) = 0;
  virtual void WriteAt(std::uint64_t offset, std::string_view bytes) = 0;
  virtual void CutTo(std::uint64_t size) = 0;
};

class StringOutput final : public ArchiveOutput {
 public:
  explicit StringOutput(std::string& archive) : archive_(archive) {}
  std::uint64_t Size() const override { return archive_.size(); }
  void Append(std::string_view bytes) override { archive_ += bytes; }
  void WriteAt(std::uint64_t offset, std::string_view bytes) override {
    // Replaces as many bytes as it writes, so the archive keeps its length and later offsets hold.
    archive_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  }
  void CutTo(std::uint64_t size) override { archive_.resize(static_cast<std::size_t>(size)); }

 private:
  std::string& archive_;
};

// A file written through a buffered stream; a cut takes effect when it is
// closed (the bytes after it are overwritten or cut off then).
class FileOutput final : public ArchiveOutput {
 public:
  explicit FileOutput(std::string path)
      : path_(std::move(path)), out_(PathFromUtf8(path_), std::ios::binary | std::ios::trunc) {
    if (!out_) throw Error("Cannot create \"" + path_ + "\"");
  }
  std::uint64_t Size() const override { return size_; }
  void Append(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check();
    size_ += bytes.size();
    // size_ is the logical end and written_ the furthest byte ever written, which a cut leaves
    // alone. After 1000 bytes, a cut to 100 and an append of 500, size_ is 600 and written_ 1000,
    // so Finish has 400 stale bytes to remove.
    written_ = std::max(written_, size_);
  }
  void WriteAt(std::uint64_t offset, std::string_view bytes) override {
    out_.seekp(static_cast<std::streamoff>(offset));
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Back to the logical end, because Append writes wherever the stream stands.
    out_.seekp(static_cast<std::streamoff>(size_));
    Check();
  }
  void CutTo(std::uint64_t size) override {
    size_ = size;
    out_.seekp(static_cast<std::streamoff>(size_));
    Check();
  }
  // Closes the file at its size and flushes it to the disk.
  void Finish() {
    // Closing writes out what is still buffered, so a full disk may show only in the Check after
    // it. The resize has to wait for this, or buffered bytes could land behind the cut.
    out_.close();
    Check();
    if (written_ > size_) {
      std::error_code ec;
      std::filesystem::resize_file(PathFromUtf8(path_), size_, ec);
      if (ec) throw Error("Cannot write \"" + path_ + "\": " + ec.message());
    }
    FlushToDisk(path_);
  }

 private:
  void Check() {
    if (!out_) throw Error("Cannot write \"" + path_ + "\" (is the disk full?)");
  }

  std::string path_;
  std::ofstream out_;
  std::uint64_t size_ = 0;
  std::uint64_t written_ = 0;
};

// A member's bytes, handed to a sink in blocks; may be read more than once.
struct MemberSource {
  std::string name;
  std::int64_t unix_time = 0;
  std::uint64_t size = 0;
  std::function<void(const std::function<void(std::string_view)>&)> read;
};

// Reads the member through sink, raising Error when it does not hold the
// bytes it was found to hold.
void ReadWhole(const MemberSource& member, const std::function<void(std::string_view)>& sink) {
  std::uint64_t seen = 0;
  member.read([&](std::string_view block) {
    seen += block.size();
    // Tested before the block is passed on, so a file that keeps growing never yields more bytes
    // than the size already checked against the ZIP limit.
    if (seen > member.size) throw Error(member.name + " changed while it was archived");
    sink(block);
  });
  if (seen != member.size) throw Error(member.name + " changed while it was archived");
}

struct Packed {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// Appends the raw deflate stream of the member (no zlib header, as ZIP
// method 8 wants it) to out, block by block; with its CRC-32.
Packed AppendDeflated(const MemberSource& member, ArchiveOutput& out) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw Error("zlib cannot start compressing");
  }
  // Frees zlib's state on every way out, also when reading the member or appending to the archive
  // throws.
  struct End {
    z_stream& stream;
    ~End() { deflateEnd(&stream); }
  } end{stream};
  std::vector<char> buffer(kBlock);
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto pump = [&](int flush) {
    int result = Z_OK;
    // A full output buffer may mean that more is pending, so deflate is called again until it
    // leaves room; by then it has taken all the input. With Z_FINISH the loop also waits for
    // Z_STREAM_END. A repeat call that finds nothing to do returns Z_BUF_ERROR, which is harmless
    // and appends no bytes.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&stream, flush);
      if (result == Z_STREAM_ERROR) throw Error("zlib failed to compress an archive member");
      out.Append(std::string_view(buffer.data(), buffer.size() - stream.avail_out));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  };
  ReadWhole(member, [&](std::string_view block) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    // The cast only satisfies zlib's non-const pointer; deflate does not write to its input. The
    // block need not outlive this call, since pump consumes it whole.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    stream.avail_in = static_cast<uInt>(block.size());
    pump(Z_NO_FLUSH);
  });
  pump(Z_FINISH);
  return {stream.total_out, static_cast<std::uint32_t>(crc)};
}

// The bytes of a member in memory, in blocks: zlib counts in 32 bits.
MemberSource SourceOf(const ZipMember& member) {
  // The reader keeps a reference to the member's data, not a copy, so the caller's member must
  // outlive the source.
  return {member.name, member.unix_time, member.data.size(),
          [&data = member.data](const std::function<void(std::string_view)>& sink) {
            // Blocks of 16 * 65536 bytes, 1 MiB. Empty data calls the sink not once, which agrees
            // with a size of 0.
            for (std::size_t at = 0; at < data.size(); at += kBlock * 16) {
              sink(std::string_view(data).substr(at, kBlock * 16));
            }
          }};
}

MemberSource SourceOf(const ZipFileMember& member) {
  // The size is fixed here, before any byte is read; ReadWhole holds each later pass to it.
  const std::optional<std::int64_t> size = FileSizeOf(member.path);
  if (!size) throw Error("Cannot read \"" + member.path + "\"");
  return {member.name, member.unix_time, static_cast<std::uint64_t>(*size),
          [&path = member.path](const std::function<void(std::string_view)>& sink) {
            ReadFileInBlocks(path, sink);
          }};
}

void WriteArchive(const std::vector<MemberSource>& members, ArchiveOutput& archive) {
  std::string directory;
  for (const MemberSource& member : members) {
    if (member.size >= kLimit) {
      throw Error(member.name + " is 4 GiB or larger: an archive without ZIP64 cannot hold it");
    }
    if (member.name.size() > 0xFFFF) throw Error("Archive member name too long: " + member.name);
    // Tested before the cast below, which would otherwise silently drop the high bits of the
    // offset.
    if (archive.Size() >= kLimit) throw Error("Archive too large");
    const auto offset = static_cast<std::uint32_t>(archive.Size());
    // The data first, after room for the header that names its size.
    const std::size_t header_size = 30 + member.name.size() + 9;
    // Room for 30 fixed bytes, the name and the 9 bytes of the time stamp field (2 id, 2 length, 1
    // flags, 4 time). A nine-letter name takes 48 bytes.
    archive.Append(std::string(header_size, '\0'));
    Packed packed = AppendDeflated(member, archive);
    std::uint32_t method = 8;
    // A tie is stored too. An empty member ends up here as well: its deflate stream still takes 2
    // bytes, and 2 >= 0.
    if (packed.size >= member.size) {
      archive.CutTo(offset + header_size);  // incompressible: store it
      // Read again: the header's CRC must hold for these bytes too.
      uLong crc = crc32(0L, Z_NULL, 0);
      ReadWhole(member, [&](std::string_view block) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()),
                    static_cast<uInt>(block.size()));
        archive.Append(block);
      });
      // ReadWhole notices only a changed length; a rewrite at the same length between the two
      // passes shows up as a different CRC.
      if (static_cast<std::uint32_t>(crc) != packed.crc) {
        throw Error(member.name + " changed while it was archived");
      }
      packed.size = member.size;
      method = 0;
    }
    const std::uint32_t dos = DosDateTime(member.unix_time);
    const std::uint32_t flags = IsAscii(member.name) ? 0 : (1u << 11);  // UTF-8 name
    // Extended time stamp ("UT"): the modification time in UTC.
    std::string extra;
    // Low byte first, 0x5455 is written as "UT". The 5 counts the bytes that follow: one of flags,
    // where 1 says a modification time is present, and four of time.
    Put16(extra, 0x5455);
    Put16(extra, 5);
    extra += static_cast<char>(1);
    // A time before 1970 becomes 0 instead of wrapping round to a late date.
    Put32(extra, static_cast<std::uint32_t>(
                     std::clamp<std::int64_t>(member.unix_time, 0, std::int64_t{0xFFFFFFFF})));

    std::string common;  // version needed .. extra length, shared by both headers
    Put16(common, 20);
    Put16(common, flags);
    Put16(common, method);
    Put32(common, dos);
    Put32(common, packed.crc);
    Put32(common, static_cast<std::uint32_t>(packed.size));
    Put32(common, static_cast<std::uint32_t>(member.size));
    Put16(common, static_cast<std::uint32_t>(member.name.size()));
    Put16(common, static_cast<std::uint32_t>(extra.size()));

    std::string header;
    Put32(header, 0x04034b50);
    header += common + member.name + extra;
    // The header must fill the reserved gap exactly: a longer one would overwrite the member's
    // first bytes, a shorter one would leave zeros before them.
    if (header.size() != header_size) throw Error("Archive header of unexpected size");
    archive.WriteAt(offset, header);

    Put32(directory, 0x02014b50);
    Put16(directory, 0x031E);  // made by: Unix, 3.0, so external attributes hold a mode
    // The shared part ends with the name and extra lengths, and the directory entry goes on with
    // the comment length, so the order of these lines is the record's layout.
    directory += common;
    Put16(directory, 0);  // comment length
    Put16(directory, 0);  // disk number
    Put16(directory, 0);  // internal attributes
    // The high half holds the Unix mode: a regular file, rw-r--r--.
    Put32(directory, 0100644u << 16);
    Put32(directory, offset);
    directory += member.name + extra;
  }
  // Everything narrowed below is bounded here: the directory's offset and size to 32 bits, the
  // member count to 16.
  if (archive.Size() + directory.size() >= kLimit || members.size() > 0xFFFF) {
    throw Error("Archive too large");
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.Size());
  std::string end = directory;
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  // The count goes in twice, once for this disk and once for the whole archive, which are the same
  // in a single-part archive.
  Put16(end, static_cast<std::uint32_t>(members.size()));
  Put16(end, static_cast<std::uint32_t>(members.size()));
  Put32(end, static_cast<std::uint32_t>(directory.size()));
  Put32(end, directory_offset);
  Put16(end, 0);
  archive.Append(end);
}

}  // namespace

// Packs year - 1980, month and day into the high half, and hours, minutes and halved seconds into
// the low one. Local 2025-12-16 13:45:07 gives the date (45 << 9) | (12 << 5) | 16 = 23440 and the
// clock (13 << 11) | (45 << 5) | 3 = 28067, which reads back as 13:45:06. The fallback (1 << 21) |
// (1 << 16) is month 1, day 1 of year 0, because a zero month or day is no date.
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
  // The year has 7 bits, so 1980 + 127 is the last one. Month, day and time are kept: 2110-05-03
  // becomes 2107-05-03.
  if (year > 2107) year = 2107;
  const auto date =
      static_cast<std::uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  const auto clock =
      static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return (date << 16) | clock;
}

std::string MakeZip(const std::vector<ZipMember>& members) {
  std::vector<MemberSource> sources;
  for (const ZipMember& member : members) sources.push_back(SourceOf(member));
  std::string archive;
  StringOutput out(archive);
  WriteArchive(sources, out);
  return archive;
}

void WriteZipFile(const std::vector<ZipFileMember>& members, const std::string& target) {
  std::vector<MemberSource> sources;
  // The sources are built before the target is opened, so a member whose size cannot be read
  // raises Error while an earlier target is still untouched.
  for (const ZipFileMember& member : members) sources.push_back(SourceOf(member));
  FileOutput out(target);
  WriteArchive(sources, out);
  // Without this, the destructor would close the file without reporting a failed write and leave
  // the bytes behind a cut in place.
  out.Finish();
}

}  // namespace tarnpro::publish
