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

}  // namespace tarnpro
