#include "config/host_address.h"

namespace tarnpro {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Drops the prefix (lower case) when the text starts with it in any case.
bool DropPrefix(std::string_view& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != prefix[i]) return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

void DropFinalSlashes(std::string_view& text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f'); }

bool IsNameCharacter(char c) {
  return IsDigit(c) || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z') || c == '-' || c == '_' ||
         c == '.';
}

bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// A folder below the server's root: "/" and characters that mean the same
// in every URL parser (nothing to escape or decode), without "..", so the
// requests stay below it.
bool IsServerFolder(std::string_view path) {
  if (path.empty()) return true;
  if (path.front() != '/' || path.find("..") != std::string_view::npos) return false;
  for (const char c : path) {
    if (!IsNameCharacter(c) && c != '~' && c != '/') return false;
  }
  return true;
}

}  // namespace

bool IsHostAndPort(std::string_view text) {
  std::string_view host = text;
  std::string_view port;
  bool has_port = false;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close < 3) return false;
    for (const char c : text.substr(1, close - 1)) {
      if (!IsHexDigit(c) && c != ':' && c != '.') return false;
    }
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    has_port = !rest.empty();
    if (has_port) port = rest.substr(1);
  } else {
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    has_port = colon != std::string_view::npos;
    if (has_port) port = text.substr(colon + 1);
    // Labels of a name are never empty, nor start with "-".
    if (host.empty() || host.front() == '.' || host.front() == '-' ||
        host.find("..") != std::string_view::npos) {
      return false;
    }
    for (const char c : host) {
      if (!IsNameCharacter(c)) return false;
    }
  }
  return !has_port || IsPort(port);
}

bool IsUsableServer(std::string_view setting) {
  if (!DropPrefix(setting, "http://")) DropPrefix(setting, "https://");
  DropFinalSlashes(setting);
  // The host ends at the first "/" (an IPv6 address in brackets holds none).
  const std::size_t slash = setting.find('/');
  return IsHostAndPort(setting.substr(0, slash)) &&
         IsServerFolder(slash == std::string_view::npos ? std::string_view()
                                                        : setting.substr(slash));
}

bool IsUsableProxy(std::string_view setting) {
  std::string_view lower_check = setting;
  if (DropPrefix(lower_check, "nenhum") && lower_check.empty()) return true;
  DropPrefix(setting, "http://");
  DropFinalSlashes(setting);
  if (const std::size_t at = setting.rfind('@'); at != std::string_view::npos) {
    // The login is never part of a URL (it goes to the proxy as a login of
    // its own), so it may hold any printable character, "@" and blanks
    // included; only controls would break the line it is sent in.
    const std::string_view login = setting.substr(0, at);
    if (login.empty() || login.front() == ':') return false;
    for (const char c : login) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) return false;
    }
    setting.remove_prefix(at + 1);
  }
  return IsHostAndPort(setting);
}

}  // namespace tarnpro
