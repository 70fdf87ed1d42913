#include "syscheck/reachability.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/test_socket.h"
#include "syscheck/ping.h"

namespace tarnpro {
namespace {

// Answers from a table (hosts not in it give -1) and records every probe;
// "host:port" entries answer connections.
class TablePinger : public Pinger {
 public:
  explicit TablePinger(std::map<std::string, int> answers) : answers_(std::move(answers)) {}
  int Ping(const std::string& host) override {
    probed.push_back(host);
    return Answer(host);
  }
  int Connect(const std::string& address) override {
    connected.push_back(address);
    return Answer(address);
  }
  std::vector<std::string> probed;
  std::vector<std::string> connected;

 private:
  int Answer(const std::string& key) const {
    const auto it = answers_.find(key);
    return it == answers_.end() ? -1 : it->second;
  }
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

// Behind a proxy, a network that blocks the echo still reaches the
// internet when the proxy takes a connection; without one the pings decide.
TEST(Reachability, WhenNoProbeAnswersTheProxyInUseDecides) {
  const struct {
    const char* label;
    const char* proxy;  // "" for none
    std::map<std::string, int> answers;
    bool reachable;
    std::vector<std::string> connected;
    bool proxy_asked;
  } cases[] = {
      {"no proxy, probes silent", "", {}, false, {}, true},
      {"no proxy, a probe answers", "", {{"quatro", 9}}, true, {}, false},
      {"proxy, a probe answers", "proxy.loja:3128", {{"um", 3}}, true, {}, false},
      {"proxy open, probes silent",
       "proxy.loja:3128",
       {{"proxy.loja:3128", 0}},
       true,
       {"proxy.loja:3128"},
       true},
      {"proxy closed, probes silent", "proxy.loja:3128", {}, false, {"proxy.loja:3128"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TablePinger pinger(c.answers);
    bool asked = false;
    const auto proxy_in_use = [&] {
      asked = true;
      return std::string(c.proxy);
    };
    EXPECT_EQ(InternetReachable(pinger, kHosts, proxy_in_use), c.reachable);
    EXPECT_EQ(pinger.connected, c.connected);
    EXPECT_EQ(asked, c.proxy_asked);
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

// A real connection: a loopback port that listens takes it, one with
// nothing behind it refuses, a name that does not resolve gives nothing.
TEST(SystemPinger, ConnectsWhereAPortListens) {
  int open_port = 0;
  const test_support::TestSocket listening = test_support::TestSocket::ListenLoopback(open_port);
  ASSERT_TRUE(listening.valid());
  const std::string closed = "127.0.0.1:" + std::to_string(test_support::UnusedLoopbackPort());
  const auto pinger = MakeSystemPinger();
  const int open_ms = pinger->Connect("127.0.0.1:" + std::to_string(open_port));
  EXPECT_GE(open_ms, 0);
  EXPECT_LE(open_ms, kPingTimeoutMs);
  for (const std::string& address :
       {closed, std::string("nao-existe.invalid:3128"), std::string("127.0.0.1"),
        std::string("[::1]"), std::string("")}) {
    EXPECT_EQ(pinger->Connect(address), -1) << address;
  }
  EXPECT_TRUE(InternetReachable(*pinger, {"nao-existe.invalid"},
                                [&] { return "127.0.0.1:" + std::to_string(open_port); }));
  EXPECT_FALSE(InternetReachable(*pinger, {"nao-existe.invalid"}, [&] { return closed; }));
}

}  // namespace
}  // namespace tarnpro
