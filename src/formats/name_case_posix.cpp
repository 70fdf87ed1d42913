#include "formats/name_case.h"

#include <unicode/uchar.h>

#include "base/text_encoding.h"

namespace tarnpro {

std::u16string FoldNameCase(std::string_view utf8_name) {
  std::u16string units = Utf16FromUtf8(utf8_name);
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
