#include "formats/exe_references.h"

#include <algorithm>

#include "base/error.h"
#include "formats/x64_instruction.h"

namespace tarnpro {

namespace {

constexpr std::uint16_t kMachineX64 = 0x8664;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint32_t kExecutable = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
constexpr std::uint32_t kCode = 0x20;              // IMAGE_SCN_CNT_CODE
constexpr std::size_t kExceptionDirectory = 3;
constexpr std::size_t kRelocationDirectory = 5;
constexpr unsigned kRelocationDir64 = 10;

std::uint64_t Little(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The file range of `size` bytes at an address, when one section holds them.
std::optional<std::int64_t> FileOffset(const ExeLayout& layout, std::uint64_t address,
                                       std::uint64_t size) {
  for (const ExeSection& s : layout.sections) {
    if (address >= s.virtual_address && address - s.virtual_address <= s.raw_size &&
        size <= s.raw_size - (address - s.virtual_address)) {
      return static_cast<std::int64_t>(s.raw_offset + (address - s.virtual_address));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ExeLayout> ParseExeLayout(std::string_view first, std::int64_t file_size) {
  const std::size_t limit = static_cast<std::size_t>(std::min<std::int64_t>(
      {file_size, kExeHeaderLimit, static_cast<std::int64_t>(first.size())}));
  const auto has = [limit](std::uint64_t at, std::uint64_t size) {
    return at <= limit && size <= limit - at;
  };
  if (!has(0, 0x40) || first[0] != 'M' || first[1] != 'Z') return std::nullopt;
  const std::uint64_t pe = Little(first, 0x3C, 4);
  if (!has(pe, 24) || first.substr(pe, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
  if (Little(first, pe + 4, 2) != kMachineX64) return std::nullopt;
  const std::uint64_t section_count = Little(first, pe + 6, 2);
  const std::uint64_t optional_size = Little(first, pe + 20, 2);
  const std::uint64_t optional = pe + 24;
  if (optional_size < 112 || !has(optional, optional_size)) return std::nullopt;
  if (Little(first, optional, 2) != kMagicPe32Plus) return std::nullopt;
  ExeLayout layout;
  layout.file_size = file_size;
  layout.image_base = Little(first, optional + 24, 8);
  layout.headers_size = static_cast<std::uint32_t>(Little(first, optional + 60, 4));
  const std::uint64_t table = optional + optional_size;
  if (!has(table, section_count * 40) || table + section_count * 40 > layout.headers_size ||
      layout.headers_size > file_size) {
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < section_count; ++i) {
    const std::size_t at = static_cast<std::size_t>(table + i * 40);
    ExeSection s;
    s.virtual_address = static_cast<std::uint32_t>(Little(first, at + 12, 4));
    s.raw_size = static_cast<std::uint32_t>(Little(first, at + 16, 4));
    s.raw_offset = static_cast<std::uint32_t>(Little(first, at + 20, 4));
    const auto flags = static_cast<std::uint32_t>(Little(first, at + 36, 4));
    s.executable = (flags & (kExecutable | kCode)) != 0;
    if (s.raw_size == 0) continue;
    if (s.raw_offset < layout.headers_size ||
        std::int64_t{s.raw_offset} + std::int64_t{s.raw_size} > file_size) {
      return std::nullopt;
    }
    layout.sections.push_back(s);
  }
  std::sort(layout.sections.begin(), layout.sections.end(),
            [](const ExeSection& a, const ExeSection& b) { return a.raw_offset < b.raw_offset; });
  for (std::size_t i = 1; i < layout.sections.size(); ++i) {
    const ExeSection& before = layout.sections[i - 1];
    if (std::uint64_t{before.raw_offset} + before.raw_size > layout.sections[i].raw_offset) {
      return std::nullopt;
    }
  }
  const std::uint64_t directories = Little(first, optional + 108, 4);
  const std::uint64_t directory = optional + 112 + kRelocationDirectory * 8;
  if (directories > kRelocationDirectory && directory + 8 <= table) {
    const std::uint64_t address = Little(first, directory, 4);
    const std::uint64_t size = Little(first, directory + 4, 4);
    if (size > 0) {
      const auto at = FileOffset(layout, address, size);
      if (!at) return std::nullopt;
      layout.relocations_begin = *at;
      layout.relocations_end = *at + static_cast<std::int64_t>(size);
    }
  }
  // The exception table counts only where no other rule reads its bytes:
  // outside code, the headers and the relocation table.
  const std::uint64_t exceptions = optional + 112 + kExceptionDirectory * 8;
  if (directories > kExceptionDirectory && exceptions + 8 <= table) {
    const std::uint64_t size = Little(first, exceptions + 4, 4) / 4 * 4;
    std::optional<std::int64_t> at;
    if (size > 0) at = FileOffset(layout, Little(first, exceptions, 4), size);
    bool apart = at && (*at + static_cast<std::int64_t>(size) <= layout.relocations_begin ||
                        *at >= layout.relocations_end);
    for (const ExeSection& s : layout.sections) {
      apart = apart && (!s.executable || *at + static_cast<std::int64_t>(size) <= s.raw_offset ||
                        *at >= std::int64_t{s.raw_offset} + s.raw_size);
    }
    if (apart) {
      layout.exceptions_begin = *at;
      layout.exceptions_end = *at + static_cast<std::int64_t>(size);
    }
  }
  return layout;
}

std::optional<std::vector<std::uint32_t>> ExeAbsoluteFields(const ExeLayout& layout,
                                                            std::string_view relocations) {
  std::vector<std::uint32_t> fields;
  std::size_t at = 0;
  while (relocations.size() - at >= 8) {
    const std::uint64_t page = Little(relocations, at, 4);
    const std::uint64_t block = Little(relocations, at + 4, 4);
    if (block < 8 || block > relocations.size() - at || block % 2 != 0) break;
    for (std::size_t entry = at + 8; entry + 2 <= at + block; entry += 2) {
      const auto value = static_cast<unsigned>(Little(relocations, entry, 2));
      if ((value >> 12) != kRelocationDir64) continue;
      const auto offset = FileOffset(layout, page + (value & 0xFFF), 8);
      if (!offset || *offset < layout.headers_size) continue;
      if (*offset + 8 > layout.relocations_begin && *offset < layout.relocations_end) continue;
      if (fields.size() == kMaxExeReferences) return std::nullopt;
      fields.push_back(static_cast<std::uint32_t>(*offset));
    }
    at += static_cast<std::size_t>(block);
  }
  std::sort(fields.begin(), fields.end());
  // Of fields that overlap, the first one counts.
  std::size_t kept = 0;
  for (const std::uint32_t field : fields) {
    if (kept == 0 || field >= fields[kept - 1] + 8) fields[kept++] = field;
  }
  fields.resize(kept);
  return fields;
}

ExeReferenceScan::ExeReferenceScan(const ExeLayout& layout,
                                   const std::vector<std::uint32_t>& absolute)
    : layout_(layout), absolute_(absolute), next_rva_(layout.exceptions_begin) {}

ExeReferenceScan::Step ExeReferenceScan::Next(std::string_view window, std::int64_t window_start,
                                              ExeReference& out) {
  const std::int64_t window_end = window_start + static_cast<std::int64_t>(window.size());
  const bool last = window_end >= layout_.file_size;
  const std::vector<ExeSection>& sections = layout_.sections;
  for (;;) {
    while (next_absolute_ < absolute_.size() && absolute_[next_absolute_] < position_) {
      ++next_absolute_;
    }
    while (
        section_ < sections.size() &&
        (!sections[section_].executable ||
         std::int64_t{sections[section_].raw_offset} + sections[section_].raw_size <= position_)) {
      ++section_;
    }
    const std::int64_t absolute = next_absolute_ < absolute_.size()
                                      ? std::int64_t{absolute_[next_absolute_]}
                                      : layout_.file_size;
    // A word of the exception table an absolute field overlaps is no reference.
    while (next_rva_ < layout_.exceptions_end) {
      const bool passed = next_rva_ < position_;
      const bool overlaps = next_rva_ < absolute + 8 && next_rva_ + 4 > absolute;
      if (!passed && !overlaps) break;
      next_rva_ += 4;
    }
    const std::int64_t rva = next_rva_ < layout_.exceptions_end ? next_rva_ : layout_.file_size;
    const bool in_code = section_ < sections.size() && sections[section_].raw_offset <= position_;
    if (!in_code) {
      const std::int64_t code =
          section_ < sections.size() ? sections[section_].raw_offset : layout_.file_size;
      if (rva < absolute && rva < code) {
        if (rva + 4 > window_end) return Step::kNeedBytes;
        out = {rva, false, true, 0};
        position_ = rva + 4;
        next_rva_ += 4;
        return Step::kReference;
      }
      if (absolute < code) {
        if (absolute + 8 > window_end) return Step::kNeedBytes;
        out = {absolute, true, false, 0};
        position_ = absolute + 8;
        ++next_absolute_;
        return Step::kReference;
      }
      position_ = code;
      if (code >= layout_.file_size) return Step::kDone;
      continue;
    }
    const ExeSection& code = sections[section_];
    if (absolute == position_) {
      if (absolute + 8 > window_end) return Step::kNeedBytes;
      out = {absolute, true, false, 0};
      position_ = absolute + 8;
      ++next_absolute_;
      return Step::kReference;
    }
    if (position_ >= layout_.relocations_begin && position_ < layout_.relocations_end) {
      position_ = layout_.relocations_end;
      continue;
    }
    std::int64_t limit =
        std::min<std::int64_t>(std::int64_t{code.raw_offset} + code.raw_size, absolute);
    if (layout_.relocations_begin > position_) limit = std::min(limit, layout_.relocations_begin);
    // Instructions up to the limit, without looking at the rest again.
    const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
    while (position_ < limit) {
      const std::int64_t available =
          std::min<std::int64_t>(limit - position_, kMaxX64InstructionBytes);
      if (position_ + available > window_end) {
        if (!last) return Step::kNeedBytes;
        return Step::kDone;  // the file ends before its section does: cannot happen after parsing
      }
      const X64Instruction instruction =
          DecodeX64(bytes + (position_ - window_start), static_cast<std::size_t>(available));
      if (instruction.length == 0) {
        ++position_;
        continue;
      }
      const std::int64_t start = position_;
      position_ += static_cast<std::int64_t>(instruction.length);
      if (instruction.relative_at >= 0) {
        out = {start + instruction.relative_at, false, false,
               std::int64_t{code.virtual_address} + (position_ - code.raw_offset)};
        return Step::kReference;
      }
    }
  }
}

std::optional<ExeFile> ReadExeFile(std::string_view bytes) {
  auto layout = ParseExeLayout(bytes, static_cast<std::int64_t>(bytes.size()));
  if (!layout) return std::nullopt;
  const std::string_view relocations =
      bytes.substr(static_cast<std::size_t>(layout->relocations_begin),
                   static_cast<std::size_t>(layout->relocations_end - layout->relocations_begin));
  auto absolute = ExeAbsoluteFields(*layout, relocations);
  if (!absolute) return std::nullopt;
  return ExeFile{std::move(*layout), std::move(*absolute)};
}

void RaiseTooManyExeReferences() { throw Error("patch: the executable holds too many references"); }

}  // namespace tarnpro
