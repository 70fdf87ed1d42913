// Where a redirect leads, and how far redirects are followed.
#pragma once

#include <string>

namespace tarnpro {

// The most 302 answers followed for one request; the next one ends the
// request like an error status.
inline constexpr int kMaxRedirects = 5;

// The absolute URL that a Location value names, read against the URL of the
// request that received it: absolute URLs stay as they are, "//host/.."
// takes the request's scheme, "/path" its scheme and host, anything else
// replaces the last segment of the request's path. No escaping is added.
std::string ResolveLocation(const std::string& request_url, const std::string& location);

// The host of an absolute URL, without port, user or brackets.
std::string UrlHost(const std::string& url);

// True when the URL's scheme is https (in any case).
bool IsHttpsUrl(const std::string& url);

// A redirect may leave https:// only for https://.
bool RedirectAllowed(const std::string& from_url, const std::string& to_url);

}  // namespace tarnpro
