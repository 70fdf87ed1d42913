// An HTTP transport that answers from a script instead of a server, on a
// clock that moves only when the script says, so that cases of redirects,
// resumes, ranges and rates run exactly and without real waits. The
// real-server tests stay beside it; this one makes tables of cases cheap.
//
//   ManualClock clock;
//   ScriptedTransport http([&](const HttpRequest& request, int index) {
//     return index == 0 ? ScriptedAnswer::Redirect("/b") : RangeAnswer(body, request);
//   }, &clock);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/http_transport.h"
#include "net/transfer_pace.h"

namespace tarnpro::test_support {

// A clock that moves only when told.
class ManualClock final : public TransferClock {
 public:
  Clock::time_point Now() override { return now_; }
  void Advance(int milliseconds) { now_ += std::chrono::milliseconds(milliseconds); }

 private:
  Clock::time_point now_{};
};

// One scripted answer.
struct ScriptedAnswer {
  // None: no answer at all (refused, unreachable).
  std::optional<HttpResponseHead> head;
  // The body bytes sent; fewer than the head's Content-Length make a cut.
  std::string body;
  // The body goes out in pieces of this size (kHttpReceiveBuffer for 0), the
  // clock moving ms_per_piece before each.
  std::size_t piece_bytes = 0;
  int ms_per_piece = 0;

  static ScriptedAnswer Status(int status, std::string body);
  static ScriptedAnswer Redirect(std::string location);
  static ScriptedAnswer NoAnswer();
};

// A server that honours "Range: bytes=N-" with a 206 from N (unless an
// If-Range differs from etag), else answers 200 with the whole body; the
// body is cut after cut_after bytes when set. The ETag is sent when not empty.
ScriptedAnswer RangeAnswer(const std::string& body, const HttpRequest& request,
                           std::optional<std::size_t> cut_after = std::nullopt,
                           const std::string& etag = "\"e\"");

// The value of a request header ("" when absent).
std::string HeaderValue(const HttpRequest& request, const std::string& name);
// The first byte a Range header asks for; nullopt without one.
std::optional<std::int64_t> RangeStart(const HttpRequest& request);

class ScriptedTransport final : public HttpTransport {
 public:
  // index counts the requests from 0.
  using Script = std::function<ScriptedAnswer(const HttpRequest& request, int index)>;

  explicit ScriptedTransport(Script script, ManualClock* clock = nullptr)
      : script_(std::move(script)), clock_(clock) {}

  HttpOutcome Send(const HttpRequest& request, HttpReceiver& receiver) override;

  // Every request sent, in order.
  const std::vector<HttpRequest>& requests() const { return requests_; }

 private:
  Script script_;
  ManualClock* clock_;
  std::vector<HttpRequest> requests_;
};

}  // namespace tarnpro::test_support
