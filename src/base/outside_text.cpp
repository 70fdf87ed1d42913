#include "base/outside_text.h"

namespace tarnpro {

namespace {

// Characters around an address in a log line or a setting: blanks, quotes,
// brackets of prose and the separators of keys and lists.
bool EndsWord(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '"':
    case '\'':
    case '<':
    case '>':
    case '(':
    case ')':
    case '{':
    case '}':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// The word with "user:password@" of its addresses as "***@". Each "://"
// starts an address; a word without one is an address as a whole, masked
// only when its user part holds a ":" (a password).
void AppendWithoutCredentials(std::string_view word, std::string& out) {
  const auto mask = [&out](std::string_view authority, bool only_with_password) {
    const std::size_t end = authority.find_first_of("/?#");
    const std::string_view host_part = authority.substr(0, end);
    const std::size_t at = host_part.rfind('@');
    if (at == std::string_view::npos ||
        (only_with_password && host_part.substr(0, at).find(':') == std::string_view::npos)) {
      return std::size_t{0};
    }
    out += "***@";
    return at + 1;
  };
  std::size_t scheme = word.find("://");
  if (scheme == std::string_view::npos) {
    word.remove_prefix(mask(word, true));
    out.append(word);
    return;
  }
  while (scheme != std::string_view::npos) {
    out.append(word.substr(0, scheme + 3));
    word.remove_prefix(scheme + 3);
    const std::size_t next = word.find("://");
    word.remove_prefix(mask(word.substr(0, next), false));
    scheme = word.find("://");
  }
  out.append(word);
}

}  // namespace

std::string WithoutCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !EndsWord(text[end])) ++end;
    AppendWithoutCredentials(text.substr(start, end - start), out);
    if (end < text.size()) out += text[end++];
    start = end;
  }
  return out;
}

std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char second_min = 0x80, second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) second_min = 0xA0;
    if (lead == 0xED) second_max = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) second_min = 0x90;
    if (lead == 0xF4) second_max = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < second_min || byte(i + 1) > second_max) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  return length;
}

bool BreaksOrTurnsLines(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string TextForBox(std::string_view text, std::size_t max_bytes) {
  const std::string clean = WithoutCredentials(text);
  std::string out;
  for (std::size_t i = 0; i < clean.size();) {
    char32_t code_point = 0;
    const std::size_t length = Utf8SequenceAt(clean, i, code_point);
    const bool shown = length > 0 && !BreaksOrTurnsLines(code_point);
    const std::size_t added = shown ? length : 1;
    if (out.size() + added > max_bytes) return out + "...";
    if (shown) {
      out.append(clean, i, length);
    } else {
      out += '?';
    }
    i += length > 0 ? length : 1;
  }
  return out;
}

}  // namespace tarnpro
