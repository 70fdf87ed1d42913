// Text that comes from outside the launcher (a server's header, a manifest
// line, a setting) as it may be logged or shown: no password, no character
// that breaks a line or turns the reading order of what follows it, and in
// a box no longer than a box allows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnpro {

// Outside text in a message box is cut to this many bytes.
inline constexpr std::size_t kBoxTextMaxBytes = 64;

// The text with the password of every address in it left out: the
// "user:password@" of an address becomes "***@", after a scheme
// ("http://ana:x@host" and "http://ana@host" alike) and without one
// ("ana:x@host:3128", though an e-mail address "ana@host" stays).
std::string WithoutCredentials(std::string_view text);

// The length of the well-formed UTF-8 sequence at text[i] and its code
// point; 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t& code_point);

// True for the characters that end a line or turn the reading order of what
// follows when a text is shown: C0 and C1 controls, DEL, U+2028, U+2029, the
// bidirectional embeddings and overrides U+202A-U+202E and the isolates
// U+2066-U+2069.
bool BreaksOrTurnsLines(char32_t code_point);

// Outside text for a message box: WithoutCredentials, every character of
// BreaksOrTurnsLines and every byte that is not UTF-8 as "?", cut at a
// character's start to max_bytes at most and then followed by "...".
std::string TextForBox(std::string_view text, std::size_t max_bytes = kBoxTextMaxBytes);

}  // namespace tarnpro
