#include <algorithm>
#include <iterator>
#include <string_view>

#include "net/http_transport.h"

namespace tarnpro {

namespace {

// A header token (RFC 9110): what a version text or a word may keep, so
// that a log reader can split the header at blanks and slashes.
std::string Token(const std::string& text) {
  std::string token;
  for (const char c : text) {
    const bool keeps = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    token += keeps ? c : '_';
  }
  return token.empty() ? "_" : token;
}

}  // namespace

void HttpTransport::SetUserAgent(const std::string& agent) {
  user_agent_.clear();
  std::copy_if(agent.begin(), agent.end(), std::back_inserter(user_agent_), [](char c) {
    // Where char is signed, a byte above 127 would be negative without this cast and would be
    // dropped.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 32 && byte != 127;
  });
}

std::string LauncherUserAgent(const UserAgentFacts& facts) {
  std::string agent = "TarnPro/" + facts.launcher_version + " (" + OperatingSystemText() + ")";
  // One product token after another: "NAME/VALUE".
  const auto add = [&agent](const std::string& name, const std::string& value) {
    agent.append(" ").append(Token(name)).append("/").append(Token(value));
  };
  for (const auto& [entry, version] : facts.programs) add(entry, version);
  if (facts.bucket) add("bucket", std::to_string(*facts.bucket));
  if (!facts.last_update.empty()) add("last", facts.last_update);
  if (!facts.installation_id.empty()) add("id", facts.installation_id);
  return agent;
}

std::string LauncherUserAgent(const std::string& launcher_version) {
  return LauncherUserAgent(UserAgentFacts{launcher_version, {}, {}, {}, {}});
}

}  // namespace tarnpro
