// One request of a web server's access log, in nginx's default "combined"
// format or the common format (the same without referrer and agent):
//
//   127.0.0.1 - - [03/Jan/2027:10:15:02 -0300] "GET /downloads/tarnpro/versao.txt HTTP/1.1"
//       200 40 "-" "TarnPro/1.1.0.56 (Windows 10.0.19045) TarnProSis/1.1.0.59 ..."
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnpro::publish {

struct LoggedRequest {
  std::string address;    // the client's, as logged
  std::string day;        // YYYY-MM-DD as the log's clock wrote it
  std::int64_t time = 0;  // seconds since 1970, UTC
  std::string method;
  std::string path;  // the request's path, query left out
  int status = 0;
  std::int64_t bytes = 0;  // body bytes sent
  std::string agent;       // "" in the common format, or "-"
};

// The request of one log line; nullopt for a line of another form.
std::optional<LoggedRequest> ParseLogLine(std::string_view line);

// What the launcher's User-Agent says of its installation (see
// LauncherUserAgent); empty fields where it says nothing, every field empty
// for another program's agent.
struct AgentFacts {
  std::string launcher_version;
  // Installed versions in system table order (TarnProSis, TarnPDV, TarnPro,
  // QuovaBackUp), "" where unknown.
  std::string versions[4];
  std::optional<int> bucket;
  std::string last_update;
  std::string id;
};

AgentFacts ParseAgent(std::string_view agent);

// "YYYY-MM-DD" turned into seconds since 1970 at its midnight, UTC; nullopt
// for any other text.
std::optional<std::int64_t> DayStart(const std::string& day);

}  // namespace tarnpro::publish
