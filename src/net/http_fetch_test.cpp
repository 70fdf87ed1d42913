// Small answers fetched into memory from a real local server.
#include "net/http_fetch.h"

#include <gtest/gtest.h>

#include <chrono>

#include "net/http_transport.h"
#include "support/test_http_server.h"

namespace tarnpro {
namespace {

using testing::TestHttpResponse;
using testing::TestHttpServer;

TEST(FetchToMemory, DrippingAnswersEndAtTheDeadline) {
  TestHttpServer server;
  const auto http = MakeSystemHttpTransport();
  TestHttpResponse endless = TestHttpResponse::Ok("untrusted comment: x\n");
  endless.framing = TestHttpResponse::Framing::kNoLength;
  endless.endless = true;
  endless.drip_bytes = 2;
  endless.drip_interval_ms = 50;
  server.Route("/endless.minisig", endless);
  TestHttpResponse slow = TestHttpResponse::Ok(std::string(400, 's'));
  slow.drip_bytes = 10;
  slow.drip_interval_ms = 100;  // 4 s in all
  server.Route("/slow.minisig", slow);
  server.Route("/redirect.minisig", TestHttpResponse::Redirect("/slow.minisig"));
  server.Route("/quick.minisig", TestHttpResponse::Ok("signature"));

  TransferLimits limits;
  limits.deadline_ms = 1500;
  for (const char* path : {"/endless.minisig", "/slow.minisig", "/redirect.minisig"}) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchToMemory(*http, server.Url(path), 90000, 65536, {}, limits), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6000));
  }
  EXPECT_EQ(FetchToMemory(*http, server.Url("/quick.minisig"), 90000, 65536, {}, limits),
            "signature");
  // Without a deadline the slow one arrives whole.
  EXPECT_EQ(FetchToMemory(*http, server.Url("/slow.minisig"), 90000, 65536), std::string(400, 's'));
}

}  // namespace
}  // namespace tarnpro
