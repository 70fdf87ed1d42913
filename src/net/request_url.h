// The request URL as it travels on the wire.
#pragma once

#include <string>

namespace tarnpro {

// The URL with every byte that cannot stand in an HTTP request line
// percent-encoded: blanks, control characters, bytes of non-ASCII
// characters and " < > \ ^ ` { | }. Everything else, "%" included, is kept,
// so the URL names the same file on the server. The server decodes it back
// (a manifest line with a trailing blank names "X_1.0 .zip").
std::string RequestUrl(const std::string& url);

// A path below the update base URL as it goes into the URL: "%", "#" and "?"
// percent-encoded, so that a name holding them (a manifest line) still names
// the whole file instead of starting an escape, a fragment or a query.
// Everything else is left to RequestUrl.
std::string PathForUrl(const std::string& relative_path);

}  // namespace tarnpro
