/*
 * Checks the way from access log text to fleet figures at three levels: single strings through
 * ParseLogLine and ParseAgent, requests built in memory through BuildFleetReport, and log files in
 * a temporary folder through RunPublish's report command. The tests that build requests in memory
 * tell installations apart by the id in the agent text, as all their requests share one address.
 * They also put the archive's size into FleetFacts, without which no saved bytes could be computed
 * for a patch. The command test compares the whole printed text, so a change to the report's
 * wording or order fails it.
 */
#include "access_log.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fleet_report.h"
#include "publish.h"
#include "support/temp_dir.h"

namespace tarnpro::publish {
namespace {

constexpr const char* kAgent =
    "TarnPro/1.1.0.56 (Windows 10.0.19045) TarnProSis/1.1.0.61 TarnPDV/1.1.0.58 "
    "QuovaBackUp/1.0.0.12 bucket/7 last/installed id/5f0c2a9e41d7b8c3e6a1d4f7b2c5e809";

// The cases pair each accepted form with its fields, then go through lines that must be refused as
// a whole: no partly filled request may come back when the time, the month, the status or the
// closing quote of the agent is wrong.
TEST(AccessLog, ReadsTheCombinedAndTheCommonFormat) {
  const struct {
    const char* label;
    // A std::string, as the first case is joined from kAgent and a "\r\n" ending, which must not
    // end up in the agent.
    std::string line;
    std::optional<LoggedRequest> request;
  } cases[] = {
      {"combined",
       std::string("10.0.0.7 - - [03/Jan/2027:22:15:02 -0300] \"GET /downloads/tarnpro/versao.txt "
                   "HTTP/1.1\" 200 40 \"-\" \"") +
           kAgent + "\"\r\n",
       LoggedRequest{"10.0.0.7", "2027-01-03", 1799025302, "GET", "/downloads/tarnpro/versao.txt",
                     200, 40, kAgent}},
      {"common, a query, no bytes",
       "::1 - maria [31/Dec/2026:23:59:59 +0000] \"HEAD /downloads/a.zip?x=1 HTTP/1.0\" 304 -",
       LoggedRequest{"::1", "2026-12-31", 1798761599, "HEAD", "/downloads/a.zip", 304, 0, ""}},
      {"a quote in the agent, as nginx escapes it",
       "1.2.3.4 - - [01/Jan/2027:00:00:00 +0100] \"GET / HTTP/1.1\" 404 5 \"-\" \"x\\x22y\"",
       LoggedRequest{"1.2.3.4", "2027-01-01", 1798758000, "GET", "/", 404, 5, "x\\x22y"}},
      {"no time", "1.2.3.4 - - \"GET / HTTP/1.1\" 200 5", std::nullopt},
      {"a month that is none", "1.2.3.4 - - [01/Foo/2027:00:00:00 +0100] \"GET / HTTP/1.1\" 200 5",
       std::nullopt},
      {"a status that is none", "1.2.3.4 - - [01/Jan/2027:00:00:00 +0100] \"GET / HTTP/1.1\" ok 5",
       std::nullopt},
      {"a cut agent",
       "1.2.3.4 - - [01/Jan/2027:00:00:00 +0100] \"GET / HTTP/1.1\" 200 5 \"-\" \"Tarn",
       std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto request = ParseLogLine(c.line);
    // Past this line both optionals are set or both are empty, which the dereferences below rely
    // on. A mismatch ends the whole test, so the later cases do not run then.
    ASSERT_EQ(request.has_value(), c.request.has_value());
    if (!request) continue;
    EXPECT_EQ(request->address, c.request->address);
    // The day follows the log's own clock while the time is UTC, so the two may name different
    // dates. In the first case 22:15:02 at -0300 is 01:15:02 UTC on 4 January, 1799025302, yet the
    // day stays 2027-01-03.
    EXPECT_EQ(request->day, c.request->day);
    EXPECT_EQ(request->time, c.request->time);
    EXPECT_EQ(request->method, c.request->method);
    EXPECT_EQ(request->path, c.request->path);
    EXPECT_EQ(request->status, c.request->status);
    // A "-" in place of the byte count, as in the 304 case, reads as 0 and does not make the line
    // invalid.
    EXPECT_EQ(request->bytes, c.request->bytes);
    // nginx's escapes are kept as logged: the quote stays the four characters \x22 and is not
    // turned back into one.
    EXPECT_EQ(request->agent, c.request->agent);
  }
}

// The order of the products in the agent does not decide their place in versions: QuovaBackUp
// follows TarnPDV directly in the text and still lands in the last slot.
TEST(AccessLog, ReadsWhatTheLauncherTellsAndNothingOfOtherAgents) {
  const AgentFacts facts = ParseAgent(kAgent);
  EXPECT_EQ(facts.launcher_version, "1.1.0.56");
  EXPECT_EQ(facts.versions[0], "1.1.0.61");
  EXPECT_EQ(facts.versions[1], "1.1.0.58");
  EXPECT_EQ(facts.versions[2], "1.1.0.56");
  EXPECT_EQ(facts.versions[3], "1.0.0.12");
  EXPECT_EQ(facts.bucket, 7);
  EXPECT_EQ(facts.last_update, "installed");
  EXPECT_EQ(facts.id, "5f0c2a9e41d7b8c3e6a1d4f7b2c5e809");
  // An older launcher tells its own version only.
  const AgentFacts old = ParseAgent("TarnPro/1.1.0.40 (Windows 10.0)");
  EXPECT_EQ(old.versions[2], "1.1.0.40");
  EXPECT_EQ(old.versions[0], "");
  EXPECT_FALSE(old.bucket);
  // The Mozilla agent carries a launcher product and an id further on; only an agent that begins
  // with the launcher's product may be read as the launcher's.
  for (const char* other : {"curl/7.88.1", "Mozilla/5.0 (X11) TarnPro/1.1.0.40 id/5f0c", "-", ""}) {
    const AgentFacts facts_of_other = ParseAgent(other);
    EXPECT_EQ(facts_of_other.launcher_version, "") << other;
    EXPECT_EQ(facts_of_other.id, "") << other;
  }
  // A rollout reaches the buckets below its percentage, so even one of 100 percent ends at bucket
  // 99; 100 is refused and leaves the field empty.
  EXPECT_FALSE(ParseAgent("TarnPro/1 (W) bucket/100").bucket);
}

// The times passed in are small numbers that need not fit the day: these tests use time only for
// the sorting and day only for the grouping.
LoggedRequest Request(const std::string& day, std::int64_t time, const std::string& path,
                      int status, std::int64_t bytes, const std::string& agent) {
  return {"10.0.0.1", day, time, "GET", path, status, bytes, agent};
}

// Days apart and --since: the installed count needs an older version seen
// earlier in the logs, however the logs are ordered.
TEST(FleetReport, CountsPerDayFromTheDayGiven) {
  const std::string old_agent =
      "TarnPro/1.1.0.55 (W) TarnPDV/1.1.0.50 bucket/3 id/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::string new_agent =
      "TarnPro/1.1.0.55 (W) TarnPDV/1.1.0.58 bucket/3 id/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::string other =
      "TarnPro/1.1.0.55 (W) TarnPDV/1.1.0.50 bucket/90 id/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  // The later day comes first on purpose, so the count of installed versions holds only if the
  // requests are sorted by time.
  std::vector<LoggedRequest> requests = {
      Request("2027-01-02", 200, "/downloads/tarnpro/versao.txt", 200, 40, new_agent),
      Request("2027-01-01", 100, "/downloads/tarnpro/versao.txt", 200, 40, old_agent),
      Request("2027-01-01", 101, "/downloads/tarnpro/release.txt", 200, 900, old_agent),
      Request("2027-01-01", 102, "/downloads/tarnpro/TarnPDV_1.1.0.50_1.1.0.58.delta", 200, 300,
              old_agent),
      Request("2027-01-01", 103, "/downloads/tarnpro/versao.txt", 200, 40, other),
      Request("2027-01-01", 104, "/elsewhere/index.html", 200, 40, other),
      // Not a launcher: a monitor that checks the manifest.
      Request("2027-01-01", 105, "/downloads/tarnpro/versao.txt", 200, 40, "curl/7.88.1"),
  };
  FleetFacts facts;
  facts.release = ReleaseFile{};
  facts.release->rollouts.push_back({"TarnPDV", "1.1.0.58", 10, false});
  // The key is the path below /downloads/, the form in which the report looks up an archive's
  // size.
  facts.archive_sizes["tarnpro/TarnPDV_1.1.0.58.zip"] = 10000;
  const FleetReport all = BuildFleetReport(requests, facts, "");
  ASSERT_EQ(all.days.size(), 2u);
  // Seven requests less two: the path outside /downloads/ and the curl agent are left out.
  EXPECT_EQ(all.requests, 5);
  EXPECT_EQ(all.days[0].day, "2027-01-01");
  EXPECT_EQ(all.days[0].installations, 2);
  ASSERT_EQ(all.days[0].rollouts.size(), 1u);
  // Only the installation in bucket 3 is offered the version. It reads both the manifest and the
  // release file but also fetches the patch, so the day shows no trouble.
  EXPECT_EQ(all.days[0].rollouts[0].offered, 1);
  EXPECT_EQ(all.days[0].rollouts[0].fetched, 1);
  EXPECT_EQ(all.days[0].rollouts[0].installed, 0);
  EXPECT_EQ(all.days[0].bytes_saved, 10000 - 300);
  EXPECT_EQ(all.days[1].rollouts[0].installed, 1);
  EXPECT_TRUE(all.days[0].trouble.empty());
  const FleetReport since = BuildFleetReport(requests, facts, "2027-01-02");
  ASSERT_EQ(since.days.size(), 1u);
  // The older version was before the day asked for: not known to have moved.
  EXPECT_EQ(since.days[0].rollouts[0].installed, 0);
}

// Either format of patch counts as one, against the archive it saved.
TEST(FleetReport, CountsExecutableAwarePatchesAsPatches) {
  const std::string agent =
      "TarnPro/1.1.0.55 (W) TarnPDV/1.1.0.50 bucket/3 id/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::vector<LoggedRequest> requests = {
      Request("2027-01-01", 100, "/downloads/tarnpro/versao.txt", 200, 40, agent),
      Request("2027-01-01", 101, "/downloads/tarnpro/TarnPDV_1.1.0.50_1.1.0.58.delta2", 200, 300,
              agent),
  };
  FleetFacts facts;
  facts.archive_sizes["tarnpro/TarnPDV_1.1.0.58.zip"] = 10000;
  const FleetReport report = BuildFleetReport(requests, facts, "");
  ASSERT_EQ(report.days.size(), 1u);
  EXPECT_EQ(report.days[0].patch_downloads, 1);
  EXPECT_EQ(report.days[0].patch_bytes, 300);
  EXPECT_EQ(report.days[0].archive_downloads, 0);
  EXPECT_EQ(report.days[0].bytes_saved, 10000 - 300);
}

// The command reads several logs, each in the order the server wrote it,
// in whatever order they are named, and says how many lines it could not
// read.
TEST(FleetReport, TheCommandMergesTheLogsInTime) {
  test_support::TempDir dir("relatorio");
  const std::string agent =
      "\"-\" \"TarnPro/1.1.0.55 (W) TarnPDV/1.1.0.50 id/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n";
  const std::string rotated = dir.file("access.log.1");
  const std::string current = dir.file("access.log");
  test_support::WriteFile(rotated,
                          "10.0.0.1 - - [01/Jan/2027:10:00:00 +0000] \"GET "
                          "/downloads/tarnpro/versao.txt HTTP/1.1\" 200 40 " +
                              agent + "not a log line\n" +
                              "10.0.0.2 - - [02/Jan/2027:09:00:00 +0000] \"GET "
                              "/downloads/tarnpro/versao.txt HTTP/1.1\" 200 40\n");
  test_support::WriteFile(current,
                          "10.0.0.1 - - [02/Jan/2027:10:00:00 +0000] \"GET "
                          "/downloads/tarnpro/versao.txt HTTP/1.1\" 200 40 " +
                              agent);
  std::ostringstream out, err;
  const Context context{out, err, [](const std::string&, bool) -> std::string { return ""; },
                        [] { return std::int64_t{0}; }};
  // The newer log is named first, yet the output must begin with 1 January. On 2 January two
  // installations ask but only one version is counted per program, as the request without an agent
  // tells none.
  ASSERT_EQ(RunPublish({"report", "--log", current, rotated}, context), 0) << err.str();
  EXPECT_EQ(out.str(),
            "2027-01-01: 1 installation(s) asked\n"
            "  TarnPDV: 1.1.0.50 (1)\n"
            "  TarnPro: 1.1.0.55 (1)\n"
            "  downloads: 0 patch(es) 0 B, 0 archive(s) 0 B; patches saved 0 B\n"
            "2027-01-02: 2 installation(s) asked\n"
            "  TarnPDV: 1.1.0.50 (1)\n"
            "  TarnPro: 1.1.0.55 (1)\n"
            "  downloads: 0 patch(es) 0 B, 0 archive(s) 0 B; patches saved 0 B\n");
  EXPECT_EQ(err.str(), "1 line(s) of the logs are in neither the combined nor the common format\n");
  // A --since that is not YYYY-MM-DD is a usage error, 2, whereas a log that cannot be read is a
  // failure of the run, 1. Both calls come after the comparisons above because they share the same
  // streams.
  EXPECT_EQ(RunPublish({"report", "--log", current, "--since", "2.1.2027"}, context), 2);
  EXPECT_EQ(RunPublish({"report", "--log", dir.file("none.log")}, context), 1);
}

}  // namespace
}  // namespace tarnpro::publish
