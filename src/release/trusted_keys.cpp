/*
 * Merges a release file's current and next keys into one list without repeats, comparing keys as
 * exact text, so a key in both lists keeps its earlier place.
 */
#include "release/trusted_keys.h"

#include <algorithm>

namespace tarnpro {

bool ListsKey(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::vector<std::string> KeysToTrust(const ReleaseFile& release) {
  std::vector<std::string> keys;
  for (const auto* list : {&release.keys, &release.next_keys}) {
    for (const std::string& key : *list) {
      if (!ListsKey(keys, key)) keys.push_back(key);
    }
  }
  return keys;
}

}  // namespace tarnpro
