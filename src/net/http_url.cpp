/*
 * Takes URLs apart by plain text search, to find where a redirect leads and whether it may be
 * followed. UrlHost and ResolveLocation both start from SchemeLength, which marks where the scheme
 * ends; the authority then runs to the first "/", "?" or "#". Nothing is decoded or normalised, so
 * "../" segments stay in the result.
 */
#include "net/http_url.h"

#include <algorithm>
#include <cctype>

#include "base/ascii_text.h"

namespace tarnpro {

namespace {

// Length of "scheme:" when the text starts with one, else 0.
std::size_t SchemeLength(const std::string& text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ':') return i + 1;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

}  // namespace

std::string UrlHost(const std::string& url) {
  std::size_t start = SchemeLength(url);
  if (url.compare(start, 2, "//") == 0) start += 2;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  std::string authority = url.substr(start, end - start);
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    // Brackets are handled before the cut at ":", which would end an IPv6 address too early:
    // "[::1]:81" gives "::1".
    return authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool IsHttpsUrl(const std::string& url) { return StartsWithNoCase(url, "https:"); }

bool RedirectAllowed(const std::string& from_url, const std::string& to_url) {
  // Only the step from https to another scheme is refused; a request that was not https may lead
  // anywhere.
  return !IsHttpsUrl(from_url) || IsHttpsUrl(to_url);
}

std::string ResolveLocation(const std::string& request_url, const std::string& location) {
  if (SchemeLength(location) > 0) return location;
  const std::size_t scheme = SchemeLength(request_url);
  if (location.rfind("//", 0) == 0) return request_url.substr(0, scheme) + location;
  // The authority runs from after "scheme://" to the first "/", "?" or "#".
  std::size_t authority_end = request_url.size();
  if (request_url.compare(scheme, 2, "//") == 0) {
    authority_end = request_url.find_first_of("/?#", scheme + 2);
    if (authority_end == std::string::npos) authority_end = request_url.size();
  }
  const std::string origin = request_url.substr(0, authority_end);
  if (location.rfind('/', 0) == 0) return origin + location;
  std::string path = request_url.substr(authority_end);
  // The query goes before the last "/" is sought, since it may hold one itself: "/a/b?x=/c" must
  // give the folder "/a/", not "/a/b?x=/".
  path = path.substr(0, path.find_first_of("?#"));
  const std::size_t last_slash = path.rfind('/');
  const std::string folder = last_slash == std::string::npos ? "/" : path.substr(0, last_slash + 1);
  // An empty Location names the request's own path, without its query.
  if (location.empty()) return origin + path;
  if (location[0] == '?' || location[0] == '#') return origin + path + location;
  return origin + folder + location;
}

}  // namespace tarnpro
