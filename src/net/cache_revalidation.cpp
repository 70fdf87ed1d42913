#include "net/cache_revalidation.h"

#include "base/ascii_text.h"

namespace tarnpro {

std::vector<std::pair<std::string, std::string>> RevalidationHeaders(const std::string& url) {
  const std::string path = url.substr(0, url.find_first_of("?#"));
  if (EndsWithNoCase(path, ".zip") || EndsWithNoCase(path, ".delta")) return {};
  return {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
}

}  // namespace tarnpro
