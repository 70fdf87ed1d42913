/*
 * Forms the User-Agent text and drops control characters from the one that is set, so a line break
 * in it cannot begin another header.
 */
#include <algorithm>
#include <iterator>

#include "net/http_transport.h"

namespace tarnpro {

void HttpTransport::SetUserAgent(const std::string& agent) {
  user_agent_.clear();
  std::copy_if(agent.begin(), agent.end(), std::back_inserter(user_agent_), [](char c) {
    // Where char is signed, a byte above 127 would be negative without this cast and would be
    // dropped.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 32 && byte != 127;
  });
}

std::string LauncherUserAgent(const std::string& launcher_version) {
  return "TarnPro/" + launcher_version + " (" + OperatingSystemText() + ")";
}

}  // namespace tarnpro
