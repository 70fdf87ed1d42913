/*
 * Percent-encodes URL text byte by byte. A path goes through PathForUrl before RequestUrl sees the
 * whole URL; the other way round, the "%" of a finished escape would be encoded again, "%20"
 * becoming "%2520".
 */
#include "net/request_url.h"

namespace tarnpro {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, unsigned char byte) {
  out += '%';
  // The high four bits come first: a blank, 0x20, gives "2" and then "0".
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string RequestUrl(const std::string& url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    const bool escape = byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' ||
                        c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
    if (escape) {
      AppendEscaped(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string PathForUrl(const std::string& relative_path) {
  std::string out;
  out.reserve(relative_path.size());
  for (const char c : relative_path) {
    if (c == '%' || c == '#' || c == '?') {
      AppendEscaped(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tarnpro
