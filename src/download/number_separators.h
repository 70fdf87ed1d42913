// The thousands and decimal separators of the user's regional settings.
#pragma once

#include <string>

namespace tarnpro {

// UTF-8 texts, since some regions use a non-ASCII separator (a no-break
// space); the thousands separator may be empty.
struct NumberSeparators {
  std::string thousands = ",";
  std::string decimal = ".";
};

// Read from the user's regional settings (the user default locale on
// Windows, the environment's LC_NUMERIC elsewhere). Never raises; falls back
// to "," and "." when the settings cannot be read. Changes no global locale.
NumberSeparators UserNumberSeparators();

}  // namespace tarnpro
