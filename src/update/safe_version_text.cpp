/*
 * Refuses a version text at the first character that could change the path or URL built from it;
 * an empty text passes.
 */
#include "update/safe_version_text.h"

namespace tarnpro {

bool IsSafeVersionText(const std::string& text) {
  if (text.find("..") != std::string::npos) return false;
  for (const char c : text) {
    // Keeps UTF-8 bytes from 128 up from turning negative and counting as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '<':
      case '>':
      case '"':
      case '|':
      case '?':
      case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace tarnpro
