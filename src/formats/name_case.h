// File names as Windows compares them: NTFS and the system's ordinal
// comparison that ignores case map each UTF-16 unit through one upper-case
// table, so two names name one file when their mapped units are equal.
#pragma once

#include <string>
#include <string_view>

namespace tarnpro {

// The UTF-16 units of the name (UTF-8), each in upper case as Windows maps
// it for file names; as many units as the name has. On Windows the system
// maps them; elsewhere the Unicode case table of ICU does, unit by unit, as
// Windows' table does: only to the capital whose small letter the unit is
// (so "ς", "ı" and "ſ" stay), surrogates as they are.
std::u16string FoldNameCase(std::string_view utf8_name);

}  // namespace tarnpro
