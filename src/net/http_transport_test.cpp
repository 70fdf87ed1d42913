// The platform's HTTP client against a real local server.
#include "net/http_transport.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/platform.h"

#include "support/test_http_server.h"

namespace tarnpro {
namespace {

using test_support::TestHttpResponse;
using test_support::TestHttpServer;
using Framing = TestHttpResponse::Framing;

// Keeps what the transport reports, in order. A run of body pieces counts as one "body" entry, so
// the expected lists do not depend on how the client splits the data.
struct Recorder final : HttpReceiver {
  std::vector<std::string> calls;
  HttpResponseHead head;
  std::string body;
  std::size_t largest_piece = 0;
  // At SIZE_MAX the receiver never asks to stop.
  std::size_t stop_after = SIZE_MAX;

  void OnConnected(bool connected) override {
    calls.push_back(connected ? "connected" : "not-connected");
  }
  void OnHead(const HttpResponseHead& h) override {
    calls.push_back("head");
    head = h;
  }
  bool OnBody(const char* data, std::size_t size) override {
    // Reading back() relies on OnConnected having come first, as HttpReceiver promises; on an
    // empty list it would be undefined.
    if (calls.back() != "body") calls.push_back("body");
    body.append(data, size);
    largest_piece = std::max(largest_piece, size);
    // The piece is stored before the answer is given, so body can end up larger than stop_after.
    return body.size() < stop_after;
  }
};

// Fills a body whose neighbouring 256-byte blocks differ: the factor 7 runs through all byte
// values within a block, and i / 256 shifts the next block by one. Block 0 starts with 0 and block
// 1 with 1, so misplaced bytes show up in a comparison.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return text;
}

// Outcomes are compared as words so that a failed check prints "cut" or "complete" and not a bare
// number.
const char* Name(HttpOutcome outcome) {
  switch (outcome) {
    case HttpOutcome::kNoResponse:
      return "no-response";
    case HttpOutcome::kComplete:
      return "complete";
    case HttpOutcome::kCut:
      return "cut";
    case HttpOutcome::kAborted:
      return "aborted";
  }
  return "?";
}

// Each case pairs a way of framing or breaking a 300000-byte body with the outcome, the bytes that
// must still arrive and the length the head must report.
TEST(HttpTransport, ReportsHeadBodyAndHowTheBodyEnded) {
  const std::string body = Pattern(300000);
  struct Case {
    const char* name;
    TestHttpResponse response;
    HttpOutcome outcome;
    std::size_t received;
    std::optional<std::int64_t> length;
    bool chunked;
  };
  TestHttpResponse cut = TestHttpResponse::Status(200, body, Framing::kLength);
  cut.cut_after = 1000;
  TestHttpResponse chunked_cut = TestHttpResponse::Status(200, body, Framing::kChunked);
  // Cutting at the full size lets every data byte through and withholds only the last chunk, so
  // the body looks whole and the outcome alone tells the difference.
  chunked_cut.cut_after = body.size();
  TestHttpResponse longer_than_told = TestHttpResponse::Status(200, body, Framing::kLength);
  // The client stops reading at the 5000 bytes announced and calls that complete; the remaining
  // bytes never reach the receiver.
  longer_than_told.announced_length = 5000;
  TestHttpResponse shorter_than_told = TestHttpResponse::Status(206, body, Framing::kLength);
  // All 300000 bytes arrive, yet the transfer counts as cut because 400000 were announced.
  shorter_than_told.announced_length = 400000;
  std::vector<Case> cases;
  cases.push_back({"length", TestHttpResponse::Status(200, body, Framing::kLength),
                   HttpOutcome::kComplete, body.size(), static_cast<std::int64_t>(body.size()),
                   false});
  cases.push_back({"no length", TestHttpResponse::Status(200, body, Framing::kNoLength),
                   HttpOutcome::kComplete, body.size(), std::nullopt, false});
  cases.push_back({"chunked", TestHttpResponse::Status(206, body, Framing::kChunked),
                   HttpOutcome::kComplete, body.size(), std::nullopt, true});
  // An error status is no failure to the transport: the page arrived as framed, so it is complete,
  // and judging the 404 is left to the caller.
  cases.push_back({"404 page", TestHttpResponse::Status(404, body, Framing::kLength),
                   HttpOutcome::kComplete, body.size(), static_cast<std::int64_t>(body.size()),
                   false});
  cases.push_back(
      {"cut", cut, HttpOutcome::kCut, 1000, static_cast<std::int64_t>(body.size()), false});
#if !defined(TARNPRO_WINDOWS)
  // WinHTTP ends a chunked body at the close of the connection without an
  // error, so the windows build cannot tell this one from a whole body.
  cases.push_back({"chunked without last chunk", chunked_cut, HttpOutcome::kCut, body.size(),
                   std::nullopt, true});
#endif
  cases.push_back(
      {"fewer bytes told", longer_than_told, HttpOutcome::kComplete, 5000, 5000, false});
  cases.push_back(
      {"more bytes told", shorter_than_told, HttpOutcome::kCut, body.size(), 400000, false});

  const auto transport = MakeSystemHttpTransport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps its request list to that case alone.
    TestHttpServer server;
    server.Route("/f", c.response);
    Recorder recorder;
    EXPECT_STREQ(Name(transport->Get(server.Url("/f"), 10000, recorder)), Name(c.outcome));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"connected", "head", "body"}));
    EXPECT_EQ(recorder.head.status, c.response.status);
    EXPECT_EQ(recorder.head.content_length, c.length);
    EXPECT_EQ(recorder.head.chunked, c.chunked);
    EXPECT_EQ(recorder.body, body.substr(0, c.received));
    EXPECT_LE(recorder.largest_piece, kHttpReceiveBuffer);
    // A single entry shows that the transport does not ask again by itself, even after a cut.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/f"});
  }
}

TEST(HttpTransport, RequestsCarryTheLauncherAndTheSystem) {
  const std::string system = OperatingSystemText();
#if defined(TARNPRO_WINDOWS)
  EXPECT_EQ(system.rfind("Windows ", 0), 0u) << system;
#endif
  // "Windows " alone is 8 characters, so a longer text means that a version follows the name.
  EXPECT_GT(system.size(), 8u) << system;
  TestHttpServer server;
  server.Route("/f", TestHttpResponse::Ok("x"));
  const auto transport = MakeSystemHttpTransport();
  // The line break in the version would start a header of its own if it were sent. Without it the
  // rest stays inside the User-Agent value.
  transport->SetUserAgent(LauncherUserAgent("1.1.0.56\r\nX-Injected: 1"));
  Recorder recorder;
  ASSERT_EQ(transport->Get(server.Url("/f"), 10000, recorder), HttpOutcome::kComplete);
  const auto heads = server.request_heads();
  ASSERT_EQ(heads.size(), 1u);
  // Control characters of the version text never end the header.
  EXPECT_NE(heads[0].find("\r\nUser-Agent: TarnPro/1.1.0.56X-Injected: 1 (" + system + ")\r\n"),
            std::string::npos)
      << heads[0];
}

TEST(HttpTransport, LeavesRedirectsToTheCaller) {
  TestHttpServer server;
  server.Route("/old", TestHttpResponse::Redirect("/new"));
  server.Route("/new", TestHttpResponse::Ok("new"));
  Recorder recorder;
  EXPECT_EQ(MakeSystemHttpTransport()->Get(server.Url("/old"), 10000, recorder),
            HttpOutcome::kComplete);
  EXPECT_EQ(recorder.head.status, 302);
  EXPECT_EQ(recorder.head.location, "/new");
  // The redirect's own short body is delivered like any other, and /new is not requested.
  EXPECT_EQ(recorder.body, "moved");
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/old"});
}

TEST(HttpTransport, RefusedConnection) {
  Recorder recorder;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(test_support::UnusedLoopbackPort()) + "/f";
  EXPECT_EQ(MakeSystemHttpTransport()->Get(url, 10000, recorder), HttpOutcome::kNoResponse);
  // A failed connection is still reported, exactly once, and neither a head nor a body follows.
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"not-connected"});
}

// The same silence of 8 s gives two outcomes, depending on whether the head had arrived: before it
// there is no response, after it the body is cut.
TEST(HttpTransport, GivesUpOnAStalledServer) {
  TestHttpResponse silent_head = TestHttpResponse::Ok("late");
  silent_head.stall_before_head_ms = 8000;
  TestHttpResponse silent_body = TestHttpResponse::Ok("late");
  silent_body.stall_after_head_ms = 8000;
  for (const auto& [response, outcome] : {std::pair{silent_head, HttpOutcome::kNoResponse},
                                          std::pair{silent_body, HttpOutcome::kCut}}) {
    TestHttpServer server;
    server.Route("/f", response);
    Recorder recorder;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_STREQ(Name(MakeSystemHttpTransport()->Get(server.Url("/f"), 1000, recorder)),
                 Name(outcome));
    // The bound lies below the server's 8000 ms stall, so passing it means the client gave up on
    // its own 1000 ms limit and did not wait the server out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6000));
    EXPECT_EQ(recorder.body, "");
  }
}

TEST(HttpTransport, StopsWhenTheReceiverAsks) {
  TestHttpServer server;
  TestHttpResponse endless = TestHttpResponse::Ok("");
  endless.framing = Framing::kNoLength;
  endless.endless = true;
  server.Route("/f", endless);
  Recorder recorder;
  // The body has neither a length nor an end, so the transfer stops because OnBody returns false
  // once 1048576 bytes are held.
  recorder.stop_after = 1 << 20;
  EXPECT_EQ(MakeSystemHttpTransport()->Get(server.Url("/f"), 10000, recorder),
            HttpOutcome::kAborted);
  // At least, not exactly: the piece that crosses the limit is kept whole.
  EXPECT_GE(recorder.body.size(), std::size_t{1} << 20);
}

// An exception must not unwind through the C library's frames, so the libcurl transport stores it
// in the callback and rethrows it after the transfer. The caller has to see the original type.
TEST(HttpTransport, ReceiverErrorsPassToTheCaller) {
  TestHttpServer server;
  server.Route("/f", TestHttpResponse::Ok("data"));
  struct Throwing final : HttpReceiver {
    void OnConnected(bool) override {}
    void OnHead(const HttpResponseHead&) override {}
    bool OnBody(const char*, std::size_t) override { throw std::runtime_error("disk full"); }
  } receiver;
  EXPECT_THROW(MakeSystemHttpTransport()->Get(server.Url("/f"), 10000, receiver),
               std::runtime_error);
}

// A server reached directly that answers like a proxy asking for a login
// gets none, not even the user's own: the request ends without an answer.
TEST(HttpTransport, AServerPlayingAProxyGetsNoLogin) {
  // One server serves all three schemes, so its request heads add up over the loop and are checked
  // together at the end.
  TestHttpServer server;
  for (const char* scheme : {"NTLM", "Negotiate", "Basic realm=\"x\""}) {
    SCOPED_TRACE(scheme);
    TestHttpResponse login = TestHttpResponse::Status(407, "login");
    login.headers = {{"Proxy-Authenticate", scheme}};
    server.Route("/login", login);
    Recorder recorder;
    EXPECT_EQ(MakeSystemHttpTransport()->Get(server.Url("/login"), 10000, recorder),
              HttpOutcome::kNoResponse);
    // The connection is reported, but the 407 head and its "login" body are held back from the
    // receiver.
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"connected"});
  }
  const std::vector<std::string> heads = server.request_heads();
  // Three schemes and three requests: no 407 was answered with a second try.
  EXPECT_EQ(heads.size(), 3u);
  for (const std::string& head : heads) {
    // The search also matches "Proxy-Authorization", so it covers logins meant for a server and
    // for a proxy.
    EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
  }
}

}  // namespace
}  // namespace tarnpro
