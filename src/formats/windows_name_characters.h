// The bytes Windows refuses in a file or folder name, wherever a name from
// outside (an archive entry, a version text) becomes part of a path.
#pragma once

namespace tarnpro {

// A control character (below 0x20, or 0x7F) or one of : * ? " < > |. The
// separators "/" and "\" are the caller's to judge. Inline: every byte of
// every archive entry name passes here.
constexpr bool IsForbiddenInWindowsName(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return true;
  // A switch rather than a search of the list.
  switch (c) {
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace tarnpro
