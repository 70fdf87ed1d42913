/*
 * Percent-encodes the URL bytes a request line cannot carry; a percent sign itself passes through,
 * so escapes already present are not doubled.
 */
#include "download/request_url.h"

namespace tarnpro {

std::string RequestUrl(const std::string& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    const bool escape = byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' ||
                        c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
    if (escape) {
      out += '%';
      // High four bits first: byte 0xC3 becomes %C3.
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tarnpro
