// Small answers fetched into memory from a real local server.
#include "net/http_fetch.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/support_log.h"
#include "net/http_transport.h"
#include "net/http_url.h"
#include "support/scripted_transport.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_socket.h"

namespace tarnpro {
namespace {

using test_support::ManualClock;
using test_support::ScriptedAnswer;
using test_support::ScriptedTransport;
using test_support::TestHttpResponse;
using test_support::TestHttpServer;

// Three answers that keep sending, so no single wait of 90 s runs out, must still end with nullopt
// once the deadline of the whole fetch has passed. The real transport learns of it through InTime,
// which libcurl's progress callback asks again and again.
TEST(FetchToMemory, DrippingAnswersEndAtTheDeadline) {
  TestHttpServer server;
  const auto http = MakeSystemHttpTransport();
  TestHttpResponse endless = TestHttpResponse::Ok("untrusted comment: x\n");
  endless.framing = TestHttpResponse::Framing::kNoLength;
  endless.endless = true;
  // 2 bytes each 50 ms make 40 bytes a second, so 65536 bytes would take about 27 minutes: the
  // size limit can't be what ends this one.
  endless.drip_bytes = 2;
  endless.drip_interval_ms = 50;
  server.Route("/endless.minisig", endless);
  TestHttpResponse slow = TestHttpResponse::Ok(std::string(400, 's'));
  slow.drip_bytes = 10;
  slow.drip_interval_ms = 100;  // 4 s in all
  server.Route("/slow.minisig", slow);
  // The redirect itself is answered at once; the case shows that the deadline also covers the
  // request that follows it.
  server.Route("/redirect.minisig", TestHttpResponse::Redirect("/slow.minisig"));
  server.Route("/quick.minisig", TestHttpResponse::Ok("signature"));

  TransferLimits limits;
  limits.deadline_ms = 1500;
  for (const char* path : {"/endless.minisig", "/slow.minisig", "/redirect.minisig"}) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchToMemory(*http, server.Url(path), 90000, 65536, {}, limits), std::nullopt);
    // The bound is far above 1.5 s to leave room for a busy machine. It matters for the endless
    // answer; the slow one would end after 4 s anyway, and there the nullopt is the proof.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6000));
  }
  EXPECT_EQ(FetchToMemory(*http, server.Url("/quick.minisig"), 90000, 65536, {}, limits),
            "signature");
  // Without a deadline the slow one arrives whole.
  EXPECT_EQ(FetchToMemory(*http, server.Url("/slow.minisig"), 90000, 65536), std::string(400, 's'));
}

// Runs on scripted answers, so the https URL needs no certificate and each case can count the
// requests sent.
TEST(FetchToMemory, RedirectsFollowTheTransferPolicyAndNothingIsResumed) {
  const std::string base = "https://127.0.0.1:9";
  struct Case {
    const char* name;
    ScriptedTransport::Script script;
    std::optional<std::string> body;
    // GETs sent in all, the first included; 1 after a failure shows that nothing was asked for
    // again.
    std::size_t requests;
  };
  // The script's i counts requests from 0. Each redirect names a new path, so only the limit on
  // redirects can stop the chain, not the rule against repeated URLs.
  const auto redirects_then_body = [](int redirects) {
    return [redirects](const HttpRequest&, int i) {
      if (i < redirects) return ScriptedAnswer::Redirect("/r" + std::to_string(i));
      return ScriptedAnswer::Status(200, "assinatura");
    };
  };
  // Both chains send 1 + kMaxRedirects requests: in the longer one the last of them is answered by
  // one redirect too many, which is not followed. The loop asks for /a, is sent to /b, and stops
  // when /b points back to /a, after 2 requests.
  const std::vector<Case> cases = {
      {"five redirects", redirects_then_body(kMaxRedirects), "assinatura", 1 + kMaxRedirects},
      {"six redirects", redirects_then_body(kMaxRedirects + 1), std::nullopt, 1 + kMaxRedirects},
      {"a loop",
       [](const HttpRequest&, int i) { return ScriptedAnswer::Redirect(i % 2 ? "/a" : "/b"); },
       std::nullopt, 2},
      {"from https to http",
       [](const HttpRequest&, int) { return ScriptedAnswer::Redirect("http://127.0.0.1:9/a"); },
       std::nullopt, 1},
      {"cut short",
       [](const HttpRequest&, int) {
         ScriptedAnswer answer = ScriptedAnswer::Status(200, "assinatura");
         // The body has 10 bytes, so announcing 100 makes it a cut one.
         answer.head->content_length = 100;
         return answer;
       },
       std::nullopt, 1},
      {"no answer", [](const HttpRequest&, int) { return ScriptedAnswer::NoAnswer(); },
       std::nullopt, 1},
      {"error status", [](const HttpRequest&, int) { return ScriptedAnswer::Status(404, "nada"); },
       std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport http(c.script);
    EXPECT_EQ(FetchToMemory(http, base + "/a", 90000, 65536), c.body);
    EXPECT_EQ(http.requests().size(), c.requests);
  }
}

// The transport and the fetch share one manual clock, so the times can be compared exactly and the
// test doesn't wait.
TEST(FetchToMemory, TheDeadlineIsReadOnTheInjectedClock) {
  ManualClock clock;
  ScriptedTransport http(
      [](const HttpRequest&, int) {
        ScriptedAnswer answer = ScriptedAnswer::Status(200, std::string(400, 's'));
        answer.piece_bytes = 10;
        answer.ms_per_piece = 100;  // 4 s in all
        return answer;
      },
      &clock);
  TransferLimits limits;
  limits.deadline_ms = 1500;
  const auto start = clock.Now();
  EXPECT_EQ(FetchToMemory(http, "http://127.0.0.1:9/a", 90000, 65536, {}, limits, clock),
            std::nullopt);
  // 15 pieces of 100 ms reach the deadline exactly, with 150 of the 400 bytes delivered.
  EXPECT_EQ(clock.Now() - start, std::chrono::milliseconds(1500));
  // The wait of 90000 ms is shortened to what the deadline leaves, here all of it since no time
  // had passed.
  EXPECT_EQ(http.requests().at(0).timeout_ms, 1500);
  // The clock already stands 1500 ms on and the body takes 4000 ms more, ending at 5500: it fits
  // in 5000 only because the deadline counts from the start of each fetch.
  limits.deadline_ms = 5000;
  EXPECT_EQ(FetchToMemory(http, "http://127.0.0.1:9/a", 90000, 65536, {}, limits, clock),
            std::string(400, 's'));
}

// The release file and the signatures come this way: a request without an
// answer says why in the support log, as a download does.
TEST(FetchToMemory, ARequestWithoutAnswerSaysWhy) {
  test_support::TempDir dir;
  OpenSupportLog(dir.file("TarnPro.log"));
  const std::string url =
      "http://127.0.0.1:" + std::to_string(test_support::UnusedLoopbackPort()) + "/release.txt";
  EXPECT_FALSE(FetchToMemory(*MakeSystemHttpTransport(), url, 1000, 1000).has_value());
  // Closed before the file is read, so the check doesn't depend on when lines are written out.
  CloseSupportLog();
  const std::string log = test_support::ReadFile(dir.file("TarnPro.log"));
  // Looked for in two parts because the milliseconds between them vary from run to run.
  EXPECT_NE(log.find("fetch " + url + ": no response after "), std::string::npos) << log;
  EXPECT_NE(log.find(" ms: connection refused"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarnpro
