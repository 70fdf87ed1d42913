// The lines of the small text files this program keeps beside the suite,
// as it writes them (CRLF) and as a hand or another editor may leave them.
#pragma once

#include <string_view>
#include <vector>

namespace tarnpro {

// Each line of text that holds more than blanks, ended by LF (a CR before it
// is a blank too) or by the end of text, without the blanks (IsAsciiBlank)
// at either end. The views point into text.
std::vector<std::string_view> NonBlankTrimmedLines(std::string_view text);

}  // namespace tarnpro
