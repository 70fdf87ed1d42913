#include "formats/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/outside_text.h"
#include "formats/name_case.h"
#include "formats/zip_entry_writer.h"
#include "formats/zip_format.h"
#include "formats/zip_name_clash.h"
#include "formats/zip_names.h"

namespace tarnpro {

namespace {

// Read and write unit: memory stays at a few of these whatever the entry size.
constexpr std::size_t kChunkSize = 256 * 1024;

// Where an entry goes below the target folder; nullopt when it must not be written.
std::optional<std::string> SafeRelativePath(const ZipDirectoryEntry& entry) {
  if (!entry.name_is_utf8) return std::nullopt;
  auto path = ZipEntryRelativePath(entry.name);
  // A file needs a name of its own; only a folder entry may stand for the folder itself.
  if (path && path->empty() && !entry.is_folder()) return std::nullopt;
  return path;
}

ZipEntryInfo InfoOf(const ZipDirectoryEntry& entry) {
  ZipEntryInfo info;
  info.name = entry.name;
  info.is_folder = entry.is_folder();
  info.encrypted = (entry.flags & kZipFlagEncrypted) != 0;
  info.method = entry.method;
  info.compressed_size = entry.compressed_size;
  info.size = entry.size;
  return info;
}

// Raw deflate decoder state, released on every path.
class Inflater {
 public:
  Inflater() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw Error("zlib: inflateInit2 falhou");
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream_); }
  // The stream ready for the next entry.
  z_stream& Fresh() {
    if (inflateReset(&stream_) != Z_OK) throw Error("zlib: inflateReset falhou");
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    return stream_;
  }

 private:
  z_stream stream_{};
};

// DOS dates and times are local: each converts through mktime, which reads
// the time zone's file every time. An archive's entries share a few hours,
// so the start of the last hour converted is kept.
class DosTimeConverter {
 public:
  std::optional<std::int64_t> Seconds(std::uint16_t dos_date, std::uint16_t dos_time) {
    const std::uint32_t hour_key = (std::uint32_t{dos_date} << 5) | ((dos_time >> 11) & 0x1F);
    if (!hour_start_ || hour_key != hour_key_) {
      std::tm local{};
      local.tm_year = ((dos_date >> 9) & 0x7F) + 80;
      local.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
      local.tm_mday = dos_date & 0x1F;
      local.tm_hour = (dos_time >> 11) & 0x1F;
      local.tm_isdst = -1;
      const std::time_t time = std::mktime(&local);
      if (time == static_cast<std::time_t>(-1)) return std::nullopt;
      hour_key_ = hour_key;
      hour_start_ = static_cast<std::int64_t>(time);
    }
    return *hour_start_ + ((dos_time >> 5) & 0x3F) * 60 + (dos_time & 0x1F) * 2;
  }

 private:
  std::uint32_t hour_key_ = 0;
  std::optional<std::int64_t> hour_start_;
};

// What every entry of one extraction reuses: allocating and clearing these
// per entry would cost more than writing a small file. The inflated bytes go
// straight into the writer's buffers.
struct ExtractionBuffers {
  std::unique_ptr<unsigned char[]> input{new unsigned char[kChunkSize]};
  Inflater inflater;
  DosTimeConverter dos_times;
};

// Copies a stored entry's bytes to the output; returns their CRC-32.
std::uint32_t CopyStored(ZipArchiveFile& file, const ZipDirectoryEntry& entry, std::uint64_t offset,
                         ZipEntryWriter& out) {
  if (entry.compressed_size != entry.size) {
    ThrowDamagedZip(file.path(), "tamanhos diferentes em " + TextForBox(entry.name));
  }
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t left = entry.size;
  while (left > 0) {
    const std::span<unsigned char> room = out.Room();
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, room.size()));
    file.ReadAt(offset, room.data(), count);
    crc = crc32(crc, room.data(), static_cast<uInt>(count));
    out.Wrote(count);
    offset += count;
    left -= count;
  }
  return static_cast<std::uint32_t>(crc);
}

// Inflates a deflated entry to the output, holding it to the sizes the
// central directory gives; returns the CRC-32 of what it wrote.
std::uint32_t Inflate(ZipArchiveFile& file, const ZipDirectoryEntry& entry, std::uint64_t offset,
                      ZipEntryWriter& out, ExtractionBuffers& buffers) {
  unsigned char* const input = buffers.input.get();
  z_stream& stream = buffers.inflater.Fresh();
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t input_left = entry.compressed_size;
  std::uint64_t written = 0;
  for (;;) {
    if (stream.avail_in == 0) {
      if (input_left == 0)
        ThrowDamagedZip(file.path(), "dados compactados cortados em " + TextForBox(entry.name));
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(input_left, kChunkSize));
      file.ReadAt(offset, input, count);
      offset += count;
      input_left -= count;
      stream.next_in = input;
      stream.avail_in = static_cast<uInt>(count);
    }
    const std::span<unsigned char> room = out.Room();
    stream.next_out = room.data();
    stream.avail_out = static_cast<uInt>(room.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) {
      ThrowDamagedZip(file.path(), "dados compactados inválidos em " + TextForBox(entry.name));
    }
    const std::size_t produced = room.size() - stream.avail_out;
    if (produced > entry.size - written) {
      ThrowDamagedZip(file.path(), "mais dados que o declarado em " + TextForBox(entry.name));
    }
    crc = crc32(crc, room.data(), static_cast<uInt>(produced));
    out.Wrote(produced);
    written += produced;
    if (result == Z_STREAM_END) break;
  }
  if (input_left != 0 || stream.avail_in != 0 || written != entry.size) {
    ThrowDamagedZip(file.path(), "tamanho diferente do declarado em " + TextForBox(entry.name));
  }
  return static_cast<std::uint32_t>(crc);
}

// The entry's modification time in seconds since 1970 (UTC): the extended
// timestamp when present, else the DOS date and time (local time).
std::optional<std::int64_t> ModificationTime(const ZipDirectoryEntry& entry,
                                             DosTimeConverter& dos_times) {
  if (entry.unix_mtime) return *entry.unix_mtime;
  return dos_times.Seconds(entry.dos_date, entry.dos_time);
}

// Hands the entry's checked bytes to the writer; an entry that fails its
// check is never ended, so its file goes again.
void ExtractFile(ZipArchiveFile& file, const ZipDirectoryEntry& entry, const std::string& relative,
                 ZipEntryWriter& out, ExtractionBuffers& buffers) {
  const std::uint64_t offset = ZipEntryDataOffset(file, entry);
  out.BeginFile(relative);
  const std::uint32_t crc = entry.method == kZipMethodStored
                                ? CopyStored(file, entry, offset, out)
                                : Inflate(file, entry, offset, out, buffers);
  if (crc != entry.crc32)
    ThrowDamagedZip(file.path(), "CRC-32 incorreto em " + TextForBox(entry.name));
  out.EndFile(ModificationTime(entry, buffers.dos_times));
}

// Where the entry goes below the target folder ("/" separated, "" for the
// folder itself). Raises for what may not be unpacked at all: encryption, an
// unknown method, a name leading out of the folder.
std::string RelativeTargetOf(const ZipDirectoryEntry& entry,
                             const std::optional<std::string>& relative,
                             const std::string& archive_path) {
  if ((entry.flags & kZipFlagEncrypted) != 0) {
    throw Error("Entrada criptografada no arquivo ZIP " + archive_path + ": " +
                TextForBox(entry.name));
  }
  if (!entry.is_folder() && entry.method != kZipMethodStored &&
      entry.method != kZipMethodDeflated) {
    throw Error("Método de compactação " + std::to_string(entry.method) +
                " não suportado no arquivo ZIP " + archive_path + ": " + TextForBox(entry.name));
  }
  if (!relative) {
    throw Error("Nome fora da pasta de destino no arquivo ZIP " + archive_path + ": " +
                TextForBox(entry.name));
  }
  return *relative;
}

// Whether the entries' stored bytes overlap (one stretch of data unpacked
// many times turns a small archive into gigabytes). Archives store their
// entries in directory order, which needs no memory to check; others have
// their spans held and sorted.
class OverlapCheck {
 public:
  void Add(std::uint64_t begin, std::uint64_t end) {
    if (begin < in_order_end_) in_order_ = false;
    in_order_end_ = end;
  }
  // nullopt when nothing overlaps, else where.
  std::optional<std::string> Find(ZipArchiveFile& file, ZipDirectoryReader& directory) const {
    if (in_order_) return std::nullopt;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    ZipDirectoryEntry entry;
    directory.Rewind();
    while (directory.Next(entry)) {
      spans.emplace_back(entry.local_header_offset,
                         ZipEntryDataOffset(file, entry) + entry.compressed_size);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
      if (spans[i].first < spans[i - 1].second) {
        return "dados sobrepostos no deslocamento " + std::to_string(spans[i].first);
      }
    }
    return std::nullopt;
  }

 private:
  bool in_order_ = true;
  std::uint64_t in_order_end_ = 0;
};

// Checks what check asks of an entry, given its safe path (nullopt when unsafe).
using EntryCheck =
    std::function<void(const ZipDirectoryEntry&, const std::optional<std::string>& relative)>;

// Reads the whole directory once for each pass of the name check, giving it
// the entries whose names are safe; the first pass also checks what check
// asks of every entry.
std::optional<std::string> ConflictingEntries(ZipArchiveFile& file, ZipDirectoryReader& directory,
                                              const EntryCheck& check) {
  OverlapCheck overlap;
  bool first_pass = true;
  const auto clash = FindWindowsNameClash(
      [&](const ZipNameVisitor& visit) {
        ZipDirectoryEntry entry;
        directory.Rewind();
        while (directory.Next(entry)) {
          const auto relative = SafeRelativePath(entry);
          if (first_pass) {
            check(entry, relative);
            overlap.Add(entry.local_header_offset,
                        ZipEntryDataOffset(file, entry) + entry.compressed_size);
          }
          if (relative && !relative->empty()) visit(*relative, entry.is_folder());
        }
        first_pass = false;
      },
      static_cast<std::size_t>(directory.stated_entries()));
  if (clash) return clash;
  return overlap.Find(file, directory);
}

}  // namespace

std::vector<ZipEntryInfo> ListZipEntries(const std::string& archive_path) {
  ZipArchiveFile file(archive_path);
  std::vector<ZipEntryInfo> infos;
  for (const auto& entry : ReadZipDirectory(file)) infos.push_back(InfoOf(entry));
  return infos;
}

bool ZipNamesStayInside(const std::string& archive_path) {
  ZipArchiveFile file(archive_path);
  ZipDirectoryReader directory(file);
  bool inside = true;
  // Read to the end all the same: a damaged directory raises.
  const auto conflict = ConflictingEntries(
      file, directory,
      [&inside](const ZipDirectoryEntry&, const std::optional<std::string>& relative) {
        inside = inside && relative.has_value();
      });
  return inside && !conflict;
}

ZipStatedSizes ZipStatedSize(const std::string& archive_path, const std::string& file_name) {
  ZipArchiveFile file(archive_path);
  ZipDirectoryReader directory(file);
  ZipDirectoryEntry entry;
  ZipStatedSizes sizes;
  const std::u16string wanted = FoldNameCase(file_name);
  while (directory.Next(entry)) {
    // Sizes of up to 2^64 each: the sum stops at the top instead of wrapping.
    constexpr std::uint64_t kTop = ~std::uint64_t{0};
    sizes.total = entry.size > kTop - sizes.total ? kTop : sizes.total + entry.size;
    const auto relative = SafeRelativePath(entry);
    if (!entry.is_folder() && relative && FoldNameCase(*relative) == wanted) {
      sizes.top_level_file = entry.size;
    }
  }
  return sizes;
}

void ExtractZip(const std::string& archive_path, const std::string& folder) {
  ZipArchiveFile file(archive_path);
  ZipDirectoryReader directory(file);
  ZipDirectoryEntry entry;

  // Everything that can be refused from the directory alone is refused
  // before the first byte is written. The directory is read again for each
  // check rather than held, so memory does not grow with the entries.
  const auto conflict = ConflictingEntries(
      file, directory,
      [&](const ZipDirectoryEntry& checked, const std::optional<std::string>& relative) {
        RelativeTargetOf(checked, relative, archive_path);
      });
  if (conflict) {
    throw Error("Entradas que se sobrepõem no arquivo ZIP " + archive_path + ": " +
                TextForBox(*conflict));
  }

  ZipEntryWriter out(folder);
  ExtractionBuffers buffers;
  directory.Rewind();
  while (directory.Next(entry)) {
    const std::string relative = RelativeTargetOf(entry, SafeRelativePath(entry), archive_path);
    if (entry.is_folder()) {
      out.AddFolder(relative);
    } else {
      ExtractFile(file, entry, relative, out, buffers);
    }
  }
  out.Finish();
}

}  // namespace tarnpro
