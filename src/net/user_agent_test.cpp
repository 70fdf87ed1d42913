/*
 * Builds the launcher's User-Agent text from a set of facts and compares it with the exact text
 * expected. It then sends that text through the system's transport to a test server and looks for
 * it in the request head received, so both the wording and its way through the transport are
 * covered.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/http_transport.h"
#include "support/test_http_server.h"

namespace tarnpro {
namespace {

using test_support::TestHttpResponse;
using test_support::TestHttpServer;

// Keeps nothing of the answer, since the test looks only at the request the server recorded.
struct HeadOnly final : HttpReceiver {
  void OnConnected(bool) override {}
  void OnHead(const HttpResponseHead&) override {}
  bool OnBody(const char*, std::size_t) override { return true; }
};

// What the server reads of a request: the header as sent by the system's
// transport.
TEST(LauncherUserAgent, TellsTheVersionsTheBucketTheLastUpdateAndTheId) {
  const std::string system = OperatingSystemText();
  // An empty bucket leaves its token out, while 0 is a value and gives bucket/0; empty texts leave
  // out last and id.
  const struct {
    const char* label;
    UserAgentFacts facts;
    std::string agent;
  } cases[] = {
      {"a first start: versions only",
       {"1.1.0.56",
        {{"TarnProSis", "1.1.0.59"}, {"TarnPDV", "1.1.0.50"}, {"QuovaBackUp", "0"}},
        {},
        "",
        ""},
       "TarnPro/1.1.0.56 (" + system + ") TarnProSis/1.1.0.59 TarnPDV/1.1.0.50 QuovaBackUp/0"},
      {"everything known",
       {"1.1.0.56",
        {{"TarnProSis", "1.1.0.61"}},
        7,
        "installed",
        "5f0c2a9e41d7b8c3e6a1d4f7b2c5e809"},
       "TarnPro/1.1.0.56 (" + system +
           ") TarnProSis/1.1.0.61 bucket/7 last/installed id/5f0c2a9e41d7b8c3e6a1d4f7b2c5e809"},
      // A version text is whatever the executable's resource says: it must
      // not split a token or add a header.
      {"a version with blanks, slashes and line ends",
       {"1.1.0.56", {{"TarnPDV", "1.0 beta/2\r\nX-Injected: 1"}}, 0, "", ""},
       "TarnPro/1.1.0.56 (" + system + ") TarnPDV/1.0_beta_2__X-Injected__1 bucket/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LauncherUserAgent(c.facts), c.agent);
    TestHttpServer server;
    server.Route("/f", TestHttpResponse::Ok("x"));
    const auto transport = MakeSystemHttpTransport();
    transport->SetUserAgent(LauncherUserAgent(c.facts));
    HeadOnly receiver;
    ASSERT_EQ(transport->Get(server.Url("/f"), 10000, receiver), HttpOutcome::kComplete);
    const auto heads = server.request_heads();
    ASSERT_EQ(heads.size(), 1u);
    // The line ends on both sides make the match cover the whole header value, so nothing may
    // stand before or after the text.
    EXPECT_NE(heads[0].find("\r\nUser-Agent: " + c.agent + "\r\n"), std::string::npos) << heads[0];
  }
}

}  // namespace
}  // namespace tarnpro
