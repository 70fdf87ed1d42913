#include "formats/name_case.h"

#include <windows.h>

#include "base/error.h"
#include "base/text_encoding.h"

namespace tarnpro {

std::u16string FoldNameCase(std::string_view utf8_name) {
  std::u16string units = Utf16FromUtf8(utf8_name);
  if (units.empty()) return units;
  // The invariant locale's upper case is the file system's: no linguistic
  // casing, one unit for one unit.
  std::u16string upper(units.size(), u'\0');
  const int length = static_cast<int>(units.size());
  const int written = LCMapStringEx(
      LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<const wchar_t*>(units.data()),
      length, reinterpret_cast<wchar_t*>(upper.data()), length, nullptr, nullptr, 0);
  if (written != length) throw Error("Não foi possível comparar nomes de arquivo (LCMapStringEx)");
  return upper;
}

}  // namespace tarnpro
