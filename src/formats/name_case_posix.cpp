#include "formats/name_case.h"

#include <unicode/uchar.h>

#include "base/text_encoding.h"

namespace tarnpro {

namespace {

// Plain ASCII, as nearly every entry name is, maps byte by byte: no decoding.
bool FoldAscii(std::string_view name, std::u16string& units) {
  units.resize(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x80) return false;
    units[i] = static_cast<char16_t>(byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte);
  }
  return true;
}

}  // namespace

std::u16string FoldNameCase(std::string_view utf8_name) {
  std::u16string units;
  if (FoldAscii(utf8_name, units)) return units;
  units = Utf16FromUtf8(utf8_name);
  for (char16_t& unit : units) {
    if (unit < 0x80) {
      if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 0x20);
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const UChar32 upper = u_toupper(unit);
    // Windows' table maps a unit only to the capital whose small letter it
    // is: final sigma, dotless i, long s and title-case digraphs keep their
    // own units there. One unit always maps to one unit.
    if (upper <= 0xFFFF && u_tolower(upper) == unit) unit = static_cast<char16_t>(upper);
  }
  return units;
}

}  // namespace tarnpro
