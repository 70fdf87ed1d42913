#include "formats/pe_version_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/hex_text.h"
#include "base/text_encoding.h"

namespace tarnpro {

namespace {

constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kHighBit = 0x80000000U;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kVersionInfoMaxBytes = 65536;

[[noreturn]] void RaiseNotPe(const std::string& why) {
  throw Error("Not a Windows executable: " + why);
}

[[noreturn]] void RaiseDamaged(const std::string& why) {
  throw Error("Damaged Windows executable: " + why);
}

[[noreturn]] void RaiseNoVersionInfo() { throw Error("No version info loaded"); }

// Where the reader takes its bytes from: a file it seeks in, or bytes in
// memory. Reads are small (headers, directory entries) but for the version
// resource, which is at most 64 KiB.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t size() const = 0;
  // Exactly `length` bytes at `offset`, which the caller has checked lie
  // within size(). Raises Error when they cannot be read.
  virtual std::string Read(std::size_t offset, std::size_t length) const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  std::size_t size() const override { return data_.size(); }
  std::string Read(std::size_t offset, std::size_t length) const override {
    return std::string(data_.substr(offset, length));
  }

 private:
  std::string_view data_;
};

// A file read where the headers point, a page at a time: memory stays the
// same whatever the file's size.
class FileSource final : public ByteSource {
 public:
  FileSource(std::ifstream& in, std::string path, std::size_t size)
      : in_(in), path_(std::move(path)), size_(size) {}
  std::size_t size() const override { return size_; }
  std::string Read(std::size_t offset, std::size_t length) const override {
    const std::size_t page = offset / kPageBytes * kPageBytes;
    if (length <= kPageBytes && offset + length <= page + kPageBytes) {
      if (page != page_start_ || page_.empty()) Load(page, std::min(kPageBytes, size_ - page));
      return page_.substr(offset - page, length);
    }
    std::string bytes(length, '\0');
    ReadInto(offset, bytes);
    return bytes;
  }

 private:
  static constexpr std::size_t kPageBytes = 4096;

  void Load(std::size_t page, std::size_t length) const {
    page_.assign(length, '\0');
    page_start_ = page;
    ReadInto(page, page_);
  }
  void ReadInto(std::size_t offset, std::string& bytes) const {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
      page_.clear();
      throw Error("Cannot read " + path_);
    }
  }

  std::ifstream& in_;
  std::string path_;
  std::size_t size_;
  mutable std::string page_;
  mutable std::size_t page_start_ = 0;
};

// Little-endian reads that refuse any range outside the bytes.
class Bytes {
 public:
  explicit Bytes(const ByteSource& source) : source_(source) {}

  std::size_t size() const { return source_.size(); }

  bool Has(std::size_t offset, std::size_t length) const {
    return offset <= size() && length <= size() - offset;
  }

  std::uint16_t U16(std::size_t offset, const char* what) const {
    Need(offset, 2, what);
    const std::string b = source_.Read(offset, 2);
    return static_cast<std::uint16_t>(Byte(b, 0) | Byte(b, 1) << 8);
  }

  std::uint32_t U32(std::size_t offset, const char* what) const {
    Need(offset, 4, what);
    const std::string b = source_.Read(offset, 4);
    return static_cast<std::uint32_t>(Byte(b, 0)) | static_cast<std::uint32_t>(Byte(b, 1)) << 8 |
           static_cast<std::uint32_t>(Byte(b, 2)) << 16 |
           static_cast<std::uint32_t>(Byte(b, 3)) << 24;
  }

  void Need(std::size_t offset, std::size_t length, const char* what) const {
    if (!Has(offset, length)) RaiseDamaged(std::string(what) + " lies outside the file");
  }

  // The bytes of a range that Need has passed.
  std::string Range(std::size_t offset, std::size_t length) const {
    return source_.Read(offset, length);
  }

 private:
  static unsigned Byte(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
  }

  const ByteSource& source_;
};

struct Section {
  std::uint32_t virtual_address;
  std::uint32_t virtual_size;
  std::uint32_t raw_size;
  std::uint32_t raw_offset;
};

// The parts of the headers the resource lookup needs.
class PeImage {
 public:
  // Reads headers only. Whether a section's data is present in the file is left to Map, so a file
  // cut after its section table still passes here.
  explicit PeImage(const Bytes& bytes) : bytes_(bytes) {
    // The header offset field at 0x3C ends at byte 64, so this size test makes a shorter file "not
    // PE" instead of "damaged".
    if (bytes.size() < 64 || bytes.U16(0, "DOS header") != 0x5A4D) RaiseNotPe("no MZ header");
    const std::size_t pe = bytes.U32(0x3C, "DOS header");
    if (!bytes.Has(pe, 4) || bytes.U32(pe, "PE signature") != 0x00004550) {
      RaiseNotPe("no PE signature");
    }
    const std::size_t coff = pe + 4;
    const std::uint16_t section_count = bytes.U16(coff + 2, "file header");
    const std::uint16_t optional_size = bytes.U16(coff + 16, "file header");
    const std::size_t optional = coff + 20;
    bytes.Need(optional, optional_size, "optional header");

    const std::uint16_t magic = bytes.U16(optional, "optional header");
    // Where the data directories begin within the optional header; the four bytes before them hold
    // their count. The 64-bit kind has wider fields and starts them 16 bytes later.
    std::size_t directories = 0;
    if (magic == kPe32Magic) {
      directories = 96;
    } else if (magic == kPe32PlusMagic) {
      directories = 112;
    } else {
      RaiseNotPe("unknown optional header kind");
    }
    // Must precede the read of the count, which would otherwise take bytes of the section table
    // for it.
    if (optional_size < directories) RaiseDamaged("optional header too short");
    const std::uint32_t directory_count = bytes.U32(optional + directories - 4, "optional header");
    const std::size_t resource_entry = directories + kResourceDirectoryIndex * 8;
    // The entry counts only if the declared number of directories reaches it and the header is
    // long enough: for PE32 it starts at 96 + 2 * 8 = 112, so at least 120 bytes are needed.
    // Otherwise both fields stay 0 and the file is treated as having no resources.
    if (directory_count > kResourceDirectoryIndex && resource_entry + 8 <= optional_size) {
      resource_rva_ = bytes.U32(optional + resource_entry, "data directory");
      resource_size_ = bytes.U32(optional + resource_entry + 4, "data directory");
    }

    const std::size_t table = optional + optional_size;
    // Checks the whole table before memory is reserved for it, so a false section count raises an
    // Error first.
    bytes.Need(table, section_count * kSectionHeaderSize, "section table");
    sections_.reserve(section_count);
    for (std::size_t i = 0; i < section_count; ++i) {
      const std::size_t header = table + i * kSectionHeaderSize;
      // The file stores the virtual size (at 8) before the virtual address (at 12), while Section
      // lists the address first; keep the two orders matched.
      sections_.push_back(
          {bytes.U32(header + 12, "section table"), bytes.U32(header + 8, "section table"),
           bytes.U32(header + 16, "section table"), bytes.U32(header + 20, "section table")});
    }
  }

  bool HasResources() const { return resource_rva_ != 0 && resource_size_ != 0; }
  std::uint32_t resource_rva() const { return resource_rva_; }

  // File offset of the byte at the address; the file holds the section's
  // bytes from there on up to the returned limit (exclusive).
  std::pair<std::size_t, std::size_t> Map(std::uint32_t rva, const char* what) const {
    // The first section whose address range holds the address wins. With address 0x3000, raw
    // offset 0x1200 and raw size 0x400, the address 0x3058 gives file offset 0x1258 and limit
    // 0x1600.
    for (const Section& s : sections_) {
      // A virtual size of 0 would make the section match nothing, so the raw size stands in for
      // it.
      const std::uint32_t span = s.virtual_size != 0 ? s.virtual_size : s.raw_size;
      if (rva < s.virtual_address || rva - s.virtual_address >= span) continue;
      const std::size_t delta = rva - s.virtual_address;
      // A section may be larger in memory than in the file; an address in that tail has no file
      // bytes to return.
      if (delta >= s.raw_size) RaiseDamaged(std::string(what) + " lies beyond its section's data");
      const std::size_t limit = static_cast<std::size_t>(s.raw_offset) + s.raw_size;
      // Requires the section's complete raw data, not just the byte asked for, so callers need to
      // compare with the limit only.
      if (!bytes_.Has(s.raw_offset, s.raw_size)) RaiseDamaged("section data cut short");
      return {s.raw_offset + delta, limit};
    }
    RaiseDamaged(std::string(what) + " is not inside any section");
  }

 private:
  const Bytes& bytes_;
  std::vector<Section> sections_;
  std::uint32_t resource_rva_ = 0;
  std::uint32_t resource_size_ = 0;
};

// A view of the resource section; directory offsets count from its start.
class ResourceTree {
 public:
  // Call only when HasResources() is true: an absent directory has address 0, which Map would
  // normally report as damage and not as missing version info.
  ResourceTree(const Bytes& bytes, const PeImage& image) : bytes_(bytes), image_(image) {
    const auto [root, limit] = image.Map(image.resource_rva(), "resource directory");
    root_ = root;
    limit_ = limit;
  }

  // The data of the first name and language of the version resource, at
  // most kVersionInfoMaxBytes of it: the version information's own length
  // is 16 bits, so nothing past that is ever read.
  std::string VersionData() const {
    const std::optional<std::size_t> by_type = FindEntry(0, kVersionResourceType);
    if (!by_type) RaiseNoVersionInfo();
    const std::uint32_t names = Subdirectory(*by_type);
    const std::optional<std::size_t> by_name = FirstEntry(names);
    if (!by_name) RaiseNoVersionInfo();
    const std::uint32_t languages = Subdirectory(*by_name);
    const std::optional<std::size_t> by_language = FirstEntry(languages);
    if (!by_language) RaiseNoVersionInfo();

    const std::uint32_t target = Target(*by_language);
    if (target & kHighBit) RaiseDamaged("resource tree deeper than three levels");
    const std::size_t entry = At(target, 16, "resource data entry");
    const std::uint32_t rva = bytes_.U32(entry, "resource data entry");
    const std::uint32_t size = bytes_.U32(entry + 4, "resource data entry");
    const auto [offset, limit] = image_.Map(rva, "version resource");
    if (size > limit - offset) RaiseDamaged("version resource runs past its section");
    return bytes_.Range(offset, std::min<std::size_t>(size, kVersionInfoMaxBytes));
  }

 private:
  // File offset of `length` bytes at a directory offset, checked.
  std::size_t At(std::uint32_t offset, std::size_t length, const char* what) const {
    // The flag bit is masked off, so callers may pass a raw target. The test for start < root_
    // catches a sum that wraps where size_t has 32 bits.
    const std::size_t start = root_ + (offset & ~kHighBit);
    if (start < root_ || start > limit_ || length > limit_ - start) {
      RaiseDamaged(std::string(what) + " lies outside the resource section");
    }
    return start;
  }

  // Entry count and the offset of the first entry of a directory.
  std::pair<std::size_t, std::size_t> Entries(std::uint32_t directory) const {
    const std::size_t header = At(directory, 16, "resource directory");
    // Entries with names and entries with numbers are counted separately but stored in one run,
    // names first.
    const std::size_t count =
        static_cast<std::size_t>(bytes_.U16(header + 12, "resource directory")) +
        bytes_.U16(header + 14, "resource directory");
    // Covers the header and all entries at once, so FindEntry, FirstEntry and Target can use entry
    // offsets without another section check.
    At(directory, 16 + count * 8, "resource directory entries");
    return {count, header + 16};
  }

  std::optional<std::size_t> FindEntry(std::uint32_t directory, std::uint32_t id) const {
    const auto [count, first] = Entries(directory);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t entry = first + i * 8;
      if (bytes_.U32(entry, "resource entry") == id) return entry;
    }
    return std::nullopt;
  }

  // Takes the first entry as stored, without looking at its name or language.
  std::optional<std::size_t> FirstEntry(std::uint32_t directory) const {
    const auto [count, first] = Entries(directory);
    if (count == 0) return std::nullopt;
    return first;
  }

  std::uint32_t Target(std::size_t entry) const { return bytes_.U32(entry + 4, "resource entry"); }

  // Returns the offset without the flag but does not check it; Entries does so when the directory
  // is read.
  std::uint32_t Subdirectory(std::size_t entry) const {
    const std::uint32_t target = Target(entry);
    if (!(target & kHighBit)) RaiseDamaged("version resource tree ends too early");
    return target & ~kHighBit;
  }

  const Bytes& bytes_;
  const PeImage& image_;
  std::size_t root_ = 0;
  std::size_t limit_ = 0;
};

[[noreturn]] void RaiseDamagedVersion(const char* why) {
  throw Error(std::string("Damaged version resource: ") + why);
}

// Rounds up to a multiple of 4: 38 gives 40, and 40 stays 40. The result can lie past the end of a
// block, so callers clamp or test it.
std::size_t Align4(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

// One block of the version information: a header, a UTF-16 key, a value and
// child blocks, each part aligned to 4 bytes from the start of the resource.
struct Block {
  std::u16string key;
  std::size_t value_start = 0;
  std::size_t value_end = 0;  // the value, clamped to the block
  std::size_t children_start = 0;
  // Exclusive, and without the padding that may follow before the next block.
  std::size_t end = 0;
};

class VersionInfo {
 public:
  explicit VersionInfo(std::string_view data) : source_(data), bytes_(source_) {}

  // Needs start <= parent_end, or the subtraction wraps; offsets from Children meet this.
  // text_value says that the header counts the value in UTF-16 units instead of bytes.
  Block Read(std::size_t start, std::size_t parent_end, bool text_value) const {
    if (parent_end - start < 6) RaiseDamagedVersion("block header cut short");
    Block block;
    const std::size_t length = bytes_.U16(start, "version block");
    const std::size_t value_length = bytes_.U16(start + 2, "version block");
    // A length of at least 6 also keeps block.end - at from wrapping when the name loop starts
    // right after the header.
    if (length < 6 || length > parent_end - start) RaiseDamagedVersion("bad block length");
    block.end = start + length;
    std::size_t at = start + 6;
    for (;;) {
      if (block.end - at < 2) RaiseDamagedVersion("block name without end");
      const std::uint16_t unit = bytes_.U16(at, "version block");
      at += 2;
      if (unit == 0) break;
      block.key += static_cast<char16_t>(unit);
    }
    // A block may end right after its key, where alignment would step past the end; clamping
    // leaves an empty value instead.
    block.value_start = std::min(Align4(at), block.end);
    const std::size_t value_bytes = text_value ? value_length * 2 : value_length;
    // Some tools count a text value in bytes: keep it within its block.
    block.value_end = block.value_start + std::min(value_bytes, block.end - block.value_start);
    block.children_start = std::min(Align4(block.value_end), block.end);
    return block;
  }

  // Start offsets of the children of a block.
  std::vector<std::size_t> Children(const Block& block) const {
    std::vector<std::size_t> children;
    std::size_t at = block.children_start;
    // The alignment after the last child can pass the end, hence the first test. Fewer than 6
    // remaining bytes cannot hold a header and are ignored.
    while (block.end > at && block.end - at >= 6) {
      const std::size_t length = bytes_.U16(at, "version block");
      // A zero length would never advance the loop.
      if (length < 6 || length > block.end - at) RaiseDamagedVersion("bad block length");
      children.push_back(at);
      at = Align4(at + length);
    }
    return children;
  }

  // The UTF-16 text of a value up to its first NUL, as UTF-8.
  std::string Text(const Block& block) const {
    std::u16string units;
    for (std::size_t at = block.value_start; block.value_end - at >= 2; at += 2) {
      const std::uint16_t unit = bytes_.U16(at, "version value");
      if (unit == 0) break;
      units += static_cast<char16_t>(unit);
    }
    return Utf8FromUtf16(units);
  }

  std::uint32_t U32(std::size_t offset) const { return bytes_.U32(offset, "version value"); }

 private:
  MemorySource source_;
  Bytes bytes_;
};

// Ignores case for ASCII letters only. Table names are hex text whose digits A to F may be in
// either case, so an exact comparison could miss the right table.
bool SameKey(const std::u16string& key, std::string_view ascii) {
  if (key.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    char16_t b = static_cast<unsigned char>(ascii[i]);
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

// The bytes 16 04 B0 04 are read as 0x04B00416, swapped to 0x041604B0 and written out high byte
// first, giving the digits 041604B0.
std::string HexKey(std::uint32_t translation) {
  // Language in the low word, code page in the high word; the table name
  // writes the language first.
  const std::uint32_t swapped = (translation & 0xFFFF) << 16 | translation >> 16;
  std::string big_endian;
  for (int shift = 24; shift >= 0; shift -= 8) {
    big_endian += static_cast<char>((swapped >> shift) & 0xFF);
  }
  return HexText(big_endian);
}

std::string FileVersionOf(std::string_view data) {
  const VersionInfo info(data);
  const Block root = info.Read(0, data.size(), false);
  std::optional<Block> strings;
  std::optional<std::string> first_translation;
  // One pass gathers both blocks because either may come first; the table is chosen only after the
  // loop.
  for (std::size_t child : info.Children(root)) {
    const Block block = info.Read(child, root.end, false);
    if (!strings && SameKey(block.key, "StringFileInfo")) {
      strings = block;
    } else if (!first_translation && SameKey(block.key, "VarFileInfo")) {
      for (std::size_t var_start : info.Children(block)) {
        const Block var = info.Read(var_start, block.end, false);
        // A Translation value may list several pairs of 4 bytes; only the first is used, and a
        // shorter value is passed over.
        if (SameKey(var.key, "Translation") && var.value_end - var.value_start >= 4) {
          first_translation = HexKey(info.U32(var.value_start));
          break;
        }
      }
    }
  }
  if (!strings) return "";

  std::optional<Block> table;
  for (std::size_t child : info.Children(*strings)) {
    const Block candidate = info.Read(child, strings->end, false);
    // The first table is the fallback and stays chosen unless a later one matches the translation.
    if (!table) table = candidate;
    if (first_translation && SameKey(candidate.key, *first_translation)) {
      table = candidate;
      break;
    }
  }
  if (!table) return "";
  for (std::size_t child : info.Children(*table)) {
    // String values are text, so their length counts UTF-16 units; the containers above are read
    // with a byte count.
    const Block value = info.Read(child, table->end, true);
    if (SameKey(value.key, "FileVersion")) return info.Text(value);
  }
  return "";
}

// The version text of the executable whose bytes the source gives.
std::string VersionTextOf(const ByteSource& source) {
  const Bytes file(source);
  const PeImage image(file);
  if (!image.HasResources()) RaiseNoVersionInfo();
  const ResourceTree tree(file, image);
  return FileVersionOf(tree.VersionData());
}

}  // namespace

std::string ReadVersionTextFromBytes(const std::string& bytes) {
  return VersionTextOf(MemorySource(bytes));
}

std::string ReadVersionText(const std::string& path) {
  errno = 0;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) {
    const int code = errno;
    throw Error("Cannot open " + path +
                (code != 0 ? ": " + std::generic_category().message(code) : ""));
  }
  const std::optional<std::int64_t> size = FileSizeOf(path);
  if (!size || static_cast<std::uint64_t>(*size) > std::numeric_limits<std::size_t>::max()) {
    throw Error("Cannot read " + path);
  }
  return VersionTextOf(FileSource(in, path, static_cast<std::size_t>(*size)));
}

}  // namespace tarnpro
