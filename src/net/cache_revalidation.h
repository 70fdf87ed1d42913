// What caches between the launcher and the update server (a shop's proxy, a
// CDN edge) may answer from what they hold.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarnpro {

// The header lines of a request for the URL that make every cache on the
// way ask the origin again before it answers: "Cache-Control: no-cache" and,
// for HTTP/1.0 proxies, "Pragma: no-cache". The update server's files keep
// their names while their content changes with each publication (the
// manifest, the release file, the dependency files, every signature, which
// `retire` signs anew), so a cache that kept one would hold a shop back or
// pair files of two publications. Only an archive (a ".zip" path, in any
// case) and a patch (".delta", ".delta2") keep their bytes for good under their names,
// which carry their versions (both of a patch): none for them, so that a
// shop's proxy serves them to every PC from its cache.
std::vector<std::pair<std::string, std::string>> RevalidationHeaders(const std::string& url);

}  // namespace tarnpro
