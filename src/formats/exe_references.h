// The references inside a PE32+ x86-64 executable that move when code or
// data moves: the 64-bit absolute addresses its base relocation table lists,
// the rel32 operands of calls, jumps and RIP-relative instructions in its
// executable sections, and the 32-bit addresses (RVAs) of its exception
// table (function starts, ends and unwind data). The scan decides where they lie only from bytes
// that are never references themselves (the headers, the relocation table, the opcodes, ModRM bytes
// and immediates), so it finds the same places in a file whose references were all replaced by
// other values: that is what lets a patch carry labels in their place.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnpro {

// The headers a scan reads lie within the file's first bytes up to this.
inline constexpr std::int64_t kExeHeaderLimit = 64 * 1024;
// At most this many references a file: what bounds the memory of a patch's
// label tables.
inline constexpr std::size_t kMaxExeReferences = 1'000'000;

struct ExeSection {
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t raw_size = 0;
  bool executable = false;
};

struct ExeLayout {
  std::uint64_t image_base = 0;
  std::int64_t file_size = 0;
  std::uint32_t headers_size = 0;      // no reference lies below it
  std::vector<ExeSection> sections;    // with file bytes, by raw offset, none overlapping
  std::int64_t relocations_begin = 0;  // the base relocation table's bytes in the file;
  std::int64_t relocations_end = 0;    // both 0 when it has none
  std::int64_t exceptions_begin = 0;   // the exception table's whole 4-byte words in the
  std::int64_t exceptions_end = 0;     // file; empty when it has none or lies in code
};

// The layout of a PE32+ x86-64 executable of file_size bytes from its first
// bytes (at least min(file_size, kExeHeaderLimit) of them); nullopt for any
// other file, or for headers that lie past kExeHeaderLimit, sections past the
// file's end or overlapping, or a relocation table outside one section.
std::optional<ExeLayout> ParseExeLayout(std::string_view first, std::int64_t file_size);

// The file offsets of the 64-bit fields the relocation table (its bytes:
// layout.relocations_begin to _end) lists, ascending: each 8 bytes inside
// one section's file bytes, none overlapping another, the headers or the
// table itself. nullopt when there are more than kMaxExeReferences.
std::optional<std::vector<std::uint32_t>> ExeAbsoluteFields(const ExeLayout& layout,
                                                            std::string_view relocations);

struct ExeReference {
  std::int64_t at = 0;            // file offset of the field
  bool absolute = false;          // 8 bytes of address
  bool rva = false;               // 4 bytes of address without the image base
                                  // (neither: a 4-byte rel32)
  std::int64_t next_address = 0;  // rel32: the address (RVA) its target counts from
};

// Walks the references of a file in ascending order of offset, reading the
// file's bytes from a window that the caller slides forward.
class ExeReferenceScan {
 public:
  enum class Step { kReference, kNeedBytes, kDone };

  ExeReferenceScan(const ExeLayout& layout, const std::vector<std::uint32_t>& absolute);

  // The next reference, from the window's bytes (the file's from
  // window_start on). kNeedBytes when it must see bytes past the window's
  // end (never when the window reaches the end of the file); the reference
  // returned always lies inside the window.
  Step Next(std::string_view window, std::int64_t window_start, ExeReference& out);

  // Every byte before this offset is settled: no reference starts there
  // that Next has not returned.
  std::int64_t position() const { return position_; }

 private:
  const ExeLayout& layout_;
  const std::vector<std::uint32_t>& absolute_;
  std::size_t next_absolute_ = 0;
  std::int64_t next_rva_ = 0;
  std::size_t section_ = 0;  // the first executable section not wholly behind position_
  std::int64_t position_ = 0;
};

// A whole file in memory: its layout and its relocation table's fields.
struct ExeFile {
  ExeLayout layout;
  std::vector<std::uint32_t> absolute;
};

// nullopt when the bytes are not a PE32+ x86-64 executable ParseExeLayout
// takes, or list too many relocations.
std::optional<ExeFile> ReadExeFile(std::string_view bytes);

// Raises Error: a file holds more than kMaxExeReferences references.
[[noreturn]] void RaiseTooManyExeReferences();

// Calls visit(const ExeReference&) for each reference of a whole file in
// memory, in order. Raises Error past kMaxExeReferences references.
template <typename Visit>
void ForEachExeReference(std::string_view bytes, const ExeFile& file, Visit&& visit) {
  ExeReferenceScan scan(file.layout, file.absolute);
  ExeReference reference;
  std::size_t count = 0;
  while (scan.Next(bytes, 0, reference) == ExeReferenceScan::Step::kReference) {
    if (++count > kMaxExeReferences) RaiseTooManyExeReferences();
    visit(reference);
  }
}

}  // namespace tarnpro
