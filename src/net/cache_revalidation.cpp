/*
 * Chooses a request's cache headers by how its URL's path ends.
 */
#include "net/cache_revalidation.h"

#include "base/ascii_text.h"

namespace tarnpro {

std::vector<std::pair<std::string, std::string>> RevalidationHeaders(const std::string& url) {
  // Cut first, so "a.zip?v=2" still ends in ".zip".
  const std::string path = url.substr(0, url.find_first_of("?#"));
  for (const char* lasting : {".zip", ".delta", ".delta2"}) {
    if (EndsWithNoCase(path, lasting)) return {};
  }
  return {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
}

}  // namespace tarnpro
