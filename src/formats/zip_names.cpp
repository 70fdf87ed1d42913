#include "formats/zip_names.h"

#include "base/text_encoding.h"

#include <array>
#include <vector>

namespace tarnpro {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsForbiddenCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return true;
  constexpr std::string_view kForbidden = ":*?\"<>|";
  return kForbidden.find(c) != std::string_view::npos;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows maps these names to devices whatever folder they appear in, and
// whatever extension follows them.
bool IsDeviceName(std::string_view segment) {
  std::string_view base = segment.substr(0, segment.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (const char c : base) upper += AsciiUpper(c);
  constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN",    "AUX",
                                                      "NUL", "CONIN$", "CONOUT$"};
  for (const auto fixed : kFixed) {
    if (upper == fixed) return true;
  }
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  const std::string_view digit = std::string_view(upper).substr(3);
  // COM0-9, LPT0-9 and the superscript digits ¹ ² ³ that Windows also accepts.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::optional<std::string> ZipEntryRelativePath(std::string_view name) {
  if (name.empty() || IsSeparator(name.front()) || !IsValidUtf8(name)) return std::nullopt;
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view segment = name.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    for (const char c : segment) {
      if (IsForbiddenCharacter(c)) return std::nullopt;
    }
    if (segment.back() == '.' || segment.back() == ' ' || IsDeviceName(segment)) {
      return std::nullopt;
    }
    kept.push_back(segment);
  }
  std::string path;
  for (const auto segment : kept) {
    if (!path.empty()) path += '/';
    path += segment;
  }
  return path;
}

}  // namespace tarnpro
