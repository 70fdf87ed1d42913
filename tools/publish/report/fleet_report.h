// How far the fleet has come, from the update server's access logs: per day
// the installations that asked, the versions they run, the reach of each
// rollout, patches against archives, and the signs of trouble.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "access_log.h"
#include "formats/release_file.h"

namespace tarnpro::publish {

// What the report knows beside the logs: the release file in force (its
// rollouts and halts) and the size of each archive as served, by path below
// /downloads/. Without a release file nothing is "offered" and no version
// is known to be halted.
struct FleetFacts {
  std::optional<ReleaseFile> release;
  std::map<std::string, std::int64_t> archive_sizes;
};

struct RolloutReach {
  std::string entry;
  std::string version;
  std::optional<int> percent;  // nullopt: not in the release file
  bool halted = false;
  // Installations the rollout in force reaches that ran an older version
  // (their bucket below its percentage, or they fetched it); nullopt when
  // no release file tells the rollout.
  std::optional<int> offered;
  int fetched = 0;    // got its archive or a patch to it
  int installed = 0;  // run it, after an older version earlier in the logs
};

struct TroubleSign {
  enum Kind { kPatchThenArchive, kOfferedNeverFetched, kHaltedArchive };
  Kind kind;
  std::string installation;  // the id's first 8 digits, or the address
  std::string entry;
  std::string version;
};

struct DayReport {
  std::string day;  // YYYY-MM-DD
  int installations = 0;
  // Per entry in table order: version text -> installations running it.
  std::array<std::map<std::string, int>, 4> versions;
  std::vector<RolloutReach> rollouts;
  int patch_downloads = 0;
  int archive_downloads = 0;
  std::int64_t patch_bytes = 0;
  std::int64_t archive_bytes = 0;
  // Archive bytes not sent thanks to patches that were not followed by
  // their archive.
  std::int64_t bytes_saved = 0;
  std::vector<TroubleSign> trouble;
};

struct FleetReport {
  std::vector<DayReport> days;  // oldest first
  std::int64_t requests = 0;    // requests of the update folder read
};

struct InstallationDay;

// Builds the report from requests given in the order they were logged, so
// that it holds one day's requests at a time (and, per installation, the
// versions seen): a year of a busy server's logs fits. Requests of other
// paths than /downloads/, of other programs than the launcher (a browser, a
// monitor; requests without a User-Agent, as in the common format, count)
// and of days before since ("" for all) are left out.
class FleetReportBuilder {
 public:
  FleetReportBuilder(const FleetFacts& facts, std::string since);
  ~FleetReportBuilder();
  FleetReportBuilder(const FleetReportBuilder&) = delete;
  FleetReportBuilder& operator=(const FleetReportBuilder&) = delete;

  void Add(const LoggedRequest& request);
  FleetReport Finish();

 private:
  void EndDay();

  const FleetFacts& facts_;
  std::string since_;
  FleetReport report_;
  // Archive sizes the folder does not tell: the largest whole answer logged.
  std::map<std::string, std::int64_t> archive_sizes_;
  // Per installation and entry, the versions seen in the logs so far.
  std::map<std::string, std::array<std::vector<std::string>, 4>> seen_;
  DayReport day_;
  std::map<std::string, InstallationDay> installations_;
};

// The report of requests in any order (sorted by time first).
FleetReport BuildFleetReport(std::vector<LoggedRequest> requests, const FleetFacts& facts,
                             const std::string& since);

// The sign's kind in words.
const char* TroubleText(TroubleSign::Kind kind);

}  // namespace tarnpro::publish
