// The records of a ZIP archive as stored on disk: the end of the central
// directory (also in its ZIP64 form), the central directory and the local
// headers in front of each entry's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tarnpro {

// An archive file opened for reading at absolute offsets.
class ZipArchiveFile {
 public:
  // Opens the file (UTF-8 path). Raises Error when it cannot be opened.
  explicit ZipArchiveFile(const std::string& path);
  ZipArchiveFile(const ZipArchiveFile&) = delete;
  ZipArchiveFile& operator=(const ZipArchiveFile&) = delete;

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }

  // Reads exactly count bytes at offset. Raises Error (damaged archive) when
  // the file ends first or cannot be read. Small reads come from a window of
  // the file read ahead: an archive of many small files holds each entry's
  // header and data next to the following entries'.
  void ReadAt(std::uint64_t offset, void* buffer, std::size_t count);

 private:
  void ReadFromFile(std::uint64_t offset, char* buffer, std::size_t count);

  std::string path_;
  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::vector<char> window_;
  std::uint64_t window_start_ = 0;
  std::size_t window_fill_ = 0;
};

// Raises the error for an archive whose structure or data is damaged.
[[noreturn]] void ThrowDamagedZip(const std::string& archive_path, const std::string& detail);

// General purpose flag bits.
inline constexpr std::uint16_t kZipFlagEncrypted = 1u << 0;
inline constexpr std::uint16_t kZipFlagDataDescriptor = 1u << 3;
inline constexpr std::uint16_t kZipFlagUtf8 = 1u << 11;

inline constexpr std::uint16_t kZipMethodStored = 0;
inline constexpr std::uint16_t kZipMethodDeflated = 8;

// One central directory entry, with ZIP64 sizes and offset already applied.
struct ZipDirectoryEntry {
  // UTF-8: as stored when flagged as UTF-8; else from a valid Unicode path
  // field; else as stored when made on Unix and well-formed UTF-8 (Info-ZIP
  // on Unix stores the system's UTF-8 names unflagged); else from CP437.
  std::string name;
  bool name_is_utf8 = true;  // false when bytes flagged as UTF-8 are malformed
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::optional<std::int64_t> unix_mtime;  // from the extended timestamp field
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;

  bool is_folder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

// Reads the central directory one entry at a time through a buffer of fixed
// size, so that memory does not grow with the number of entries.
class ZipDirectoryReader {
 public:
  // Finds the end records. Raises Error when none is found, the archive
  // spans several disks, or the directory lies outside the file.
  explicit ZipDirectoryReader(ZipArchiveFile& file);
  ZipDirectoryReader(const ZipDirectoryReader&) = delete;
  ZipDirectoryReader& operator=(const ZipDirectoryReader&) = delete;

  // Reads the next entry in stored order; false after the last one. Raises
  // Error when a record is cut or lacks its signature, and after the last
  // one when their number differs from the end record's.
  bool Next(ZipDirectoryEntry& entry);
  // Starts over at the first entry.
  void Rewind();
  // How many entries the end record states, at most as many as the
  // directory's size has room for: a size to reserve for, not a count.
  std::uint64_t stated_entries() const;

 private:
  // Makes at least count bytes of the directory at position_ available.
  const unsigned char* Need(std::size_t count);

  ZipArchiveFile& file_;
  std::uint64_t offset_ = 0;  // of the directory in the file
  std::uint64_t size_ = 0;
  std::uint64_t expected_entries_ = 0;
  bool zip64_ = false;
  std::uint64_t position_ = 0;  // in the directory
  std::uint64_t entries_read_ = 0;
  std::vector<unsigned char> buffer_;
  std::uint64_t buffer_start_ = 0;  // directory position of buffer_[0]
  std::size_t buffer_fill_ = 0;
};

// The central directory: every entry in stored order. Raises Error as
// ZipDirectoryReader does.
std::vector<ZipDirectoryEntry> ReadZipDirectory(ZipArchiveFile& file);

// Offset of the entry's data, past its local header and that header's own
// name and extra field. Raises Error when the local header is missing or the
// data would run past the end of the file.
std::uint64_t ZipEntryDataOffset(ZipArchiveFile& file, const ZipDirectoryEntry& entry);

}  // namespace tarnpro
