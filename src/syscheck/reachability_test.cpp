/*
 * Checks the probing order and the stopping rule with a pinger that answers from a table, then
 * runs the system pinger on loopback addresses and on names that do not resolve. The table pinger
 * keeps the hosts it was asked for, so a test sees how far the probing went as well as its result.
 */
#include "syscheck/reachability.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "syscheck/ping.h"

namespace tarnpro {
namespace {

// Answers from a table (hosts not in it give -1) and records every probe.
class TablePinger : public Pinger {
 public:
  explicit TablePinger(std::map<std::string, int> answers) : answers_(std::move(answers)) {}
  int Ping(const std::string& host) override {
    probed.push_back(host);
    const auto it = answers_.find(host);
    return it == answers_.end() ? -1 : it->second;
  }
  // Grows across calls and is not cleared, which shows whether a second check starts again from
  // the first host.
  std::vector<std::string> probed;

 private:
  std::map<std::string, int> answers_;
};

// The two entries with a scheme must reach the pinger unchanged, or the comparisons with the
// recorded probes fail.
const std::vector<std::string> kHosts = {"um",    "http://dois/", "https://tres/", "quatro",
                                         "cinco", "seis",         "sete"};

TEST(Reachability, ProbesInOrderAndStopsAtTheFirstAnswer) {
  struct Case {
    std::map<std::string, int> answers;
    bool reachable;
    std::size_t probes;
  };
  // The probe count is the position of the first host that answers: with "quatro" and "cinco" both
  // in the table, 4 probes are sent and "cinco" is not reached. Without an answer all 7 are used.
  const Case cases[] = {
      {{{"um", 12}}, true, 1},
      {{{"um", 0}}, true, 1},  // 0 ms is an answer
      {{{"quatro", 40}, {"cinco", 1}}, true, 4},
      {{{"sete", 5000}}, true, 7},
      {{}, false, 7},
  };
  for (const Case& c : cases) {
    TablePinger pinger(c.answers);
    EXPECT_EQ(InternetReachable(pinger, kHosts), c.reachable);
    EXPECT_EQ(pinger.probed,
              std::vector<std::string>(kHosts.begin(),
                                       kHosts.begin() + static_cast<std::ptrdiff_t>(c.probes)));
  }
}

TEST(Reachability, AskedTwicePingsAgainFromTheFirstEntry) {
  TablePinger pinger({{"quatro", 3}});
  EXPECT_TRUE(InternetReachable(pinger, kHosts));
  EXPECT_TRUE(InternetReachable(pinger, kHosts));
  EXPECT_EQ(pinger.probed,
            (std::vector<std::string>{"um", "http://dois/", "https://tres/", "quatro", "um",
                                      "http://dois/", "https://tres/", "quatro"}));
}

TEST(Reachability, EmptyListIsUnreachable) {
  TablePinger pinger({});
  EXPECT_FALSE(InternetReachable(pinger, {}));
  EXPECT_TRUE(pinger.probed.empty());
}

TEST(SystemPinger, LoopbackAnswers) {
  const auto pinger = MakeSystemPinger();
  const int round_trip = pinger->Ping("127.0.0.1");
  // Loopback often takes less than a millisecond, so 0 has to pass.
  EXPECT_GE(round_trip, 0);
  EXPECT_LE(round_trip, kPingTimeoutMs);
}

TEST(SystemPinger, NamesThatDoNotResolveGiveMinusOne) {
  const auto pinger = MakeSystemPinger();
  for (const char* host :
       {"nao-existe.invalid", "http://www.google.com/", "https://127.0.0.1/", "", "999.1.1.1"}) {
    EXPECT_EQ(pinger->Ping(host), -1) << host;
  }
}

TEST(SystemPinger, Ipv6LoopbackAnswers) {
  const auto pinger = MakeSystemPinger();
  if (test_support::RunningUnderWine()) {
    // The IPv6 path still runs: a probe that cannot be sent is no answer.
    EXPECT_EQ(pinger->Ping("::1"), -1);
    GTEST_SKIP() << "Wine does not implement Icmp6CreateFile/Icmp6SendEcho2 "
                    "(ERROR_CALL_NOT_IMPLEMENTED), so ::1 cannot answer here";
  }
  EXPECT_GE(pinger->Ping("::1"), 0);
}

TEST(SystemPinger, CheckWithLoopbackList) {
  const auto pinger = MakeSystemPinger();
  // The first three entries give no answer, so the result rests on the last one; the list below
  // has no such entry.
  EXPECT_TRUE(InternetReachable(*pinger, {"nao-existe.invalid", "http://www.google.com/",
                                          "https://www.google.com/", "127.0.0.1"}));
  EXPECT_FALSE(InternetReachable(*pinger, {"nao-existe.invalid", "http://www.google.com/"}));
}

}  // namespace
}  // namespace tarnpro
