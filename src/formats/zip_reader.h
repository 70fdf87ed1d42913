// A ZIP archive reader over zlib: stored and deflated entries, data
// descriptors, ZIP64, CRC-32 checked, UTF-8 and CP437 names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnpro {

struct ZipEntryInfo {
  std::string name;  // UTF-8, as stored ("/" separated)
  bool is_folder = false;
  bool encrypted = false;
  std::uint16_t method = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
};

// The entries listed in the archive's central directory. Raises Error when
// the file cannot be read or is not a well-formed archive.
std::vector<ZipEntryInfo> ListZipEntries(const std::string& archive_path);

// True when every stored name stays inside the target folder: no absolute
// name, no drive, no ".." step that leads out, no empty or control-character
// name, nothing Windows would read as another name or a device (the full
// rules: ZipEntryRelativePath in formats/zip_names.h), no two entries that
// Windows would write to one file (names differing in case only, a file where
// another entry needs a folder, a short-name alias of another entry: the
// rules in formats/zip_name_clash.h), and no two entries whose stored data
// overlap. Raises Error when the archive cannot be read or its
// directory or a local header is damaged.
bool ZipNamesStayInside(const std::string& archive_path);

// The sizes that the central directory states.
struct ZipStatedSizes {
  // Of all entries: what unpacking writes at most, since no entry may
  // inflate past its own.
  std::uint64_t total = 0;
  // Of the file named at the archive's top (as Windows compares names); 0
  // when there is none.
  std::uint64_t top_level_file = 0;
};
// Raises Error as ListZipEntries does.
ZipStatedSizes ZipStatedSize(const std::string& archive_path, const std::string& file_name);

// Unpacks every entry into the folder (UTF-8 path, with or without a final
// separator), creating the folders it names below it and replacing files
// that exist. Raises Error for an encrypted entry, an unsupported method, a
// damaged archive, a CRC mismatch, a name leading outside the folder, or an
// entry that cannot be written. Names, encryption and methods are checked for
// every entry before anything is written, and so are entries that collide
// or overlap as ZipNamesStayInside tells; an entry that fails while being
// written (damaged data, CRC mismatch, more or fewer bytes than its stated
// size: no entry is written past it) is removed again, while the
// entries unpacked before it stay. Files get the entry's modification time.
// Memory use does not grow with entry size.
void ExtractZip(const std::string& archive_path, const std::string& folder);

}  // namespace tarnpro
