// Trimming and case-blind comparison of ASCII text, the same whatever the
// user's locale: bytes outside A-Z are never folded, so UTF-8 and ANSI text
// pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace tarnpro {

// The space and the control characters below it.
constexpr bool IsAsciiBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The text without the bytes at either end for which is_blank holds.
template <typename Predicate>
std::string_view TrimIf(std::string_view text, Predicate is_blank) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The text without blanks (IsAsciiBlank) at either end.
inline std::string_view TrimBlanks(std::string_view text) { return TrimIf(text, IsAsciiBlank); }

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with A-Z lowered.
std::string AsciiLowered(std::string_view text);

// Equality with A-Z and a-z taken as the same.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
bool ContainsNoCase(std::string_view text, std::string_view part);

}  // namespace tarnpro
