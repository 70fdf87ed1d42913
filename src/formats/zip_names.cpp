#include "formats/zip_names.h"

#include "base/text_encoding.h"
#include "formats/windows_name_characters.h"

#include <array>

namespace tarnpro {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows maps these names to devices whatever folder they appear in, and
// whatever extension follows them.
bool IsDeviceName(std::string_view segment) {
  std::string_view base = segment.substr(0, segment.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  // Every device name has 3 to 7 bytes ("COM" and a two-byte superscript
  // digit make 5): most names are ruled out here without a copy.
  constexpr std::size_t kLongest = 7;
  if (base.size() < 3 || base.size() > kLongest) return false;
  std::array<char, kLongest> buffer{};
  for (std::size_t i = 0; i < base.size(); ++i) buffer[i] = AsciiUpper(base[i]);
  const std::string_view upper(buffer.data(), base.size());
  constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN",    "AUX",
                                                      "NUL", "CONIN$", "CONOUT$"};
  for (const auto fixed : kFixed) {
    if (upper == fixed) return true;
  }
  if (upper.size() < 4 || (upper.substr(0, 3) != "COM" && upper.substr(0, 3) != "LPT")) {
    return false;
  }
  const std::string_view digit = upper.substr(3);
  // COM0-9, LPT0-9 and the superscript digits ¹ ² ³ that Windows also accepts.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::optional<std::string> ZipEntryRelativePath(std::string_view name) {
  if (name.empty() || IsSeparator(name.front()) || !IsValidUtf8(name)) return std::nullopt;
  // Segments are appended as they are checked; a ".." step cuts the last one
  // off again, so no list of segments is kept.
  std::string path;
  path.reserve(name.size());
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view segment = name.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (path.empty()) return std::nullopt;
      const std::size_t last = path.rfind('/');
      path.resize(last == std::string::npos ? 0 : last);
      continue;
    }
    for (const char c : segment) {
      if (IsForbiddenInWindowsName(c)) return std::nullopt;
    }
    if (segment.back() == '.' || segment.back() == ' ' || IsDeviceName(segment)) {
      return std::nullopt;
    }
    if (!path.empty()) path += '/';
    path += segment;
  }
  return path;
}

}  // namespace tarnpro
