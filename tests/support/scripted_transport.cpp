/*
 * Plays the server's side of HTTP exchanges from a script. Send stores the request, asks the
 * script for an answer and feeds it to the receiver as connection, head and body pieces; its
 * outcome tells how far that got. RangeAnswer builds on Status to serve the rest of a body to a
 * resumed transfer. Send moves time only through the ManualClock, so time limits can be tested
 * without waiting.
 */
#include "scripted_transport.h"

#include <algorithm>

namespace tarnpro::test_support {

ScriptedAnswer ScriptedAnswer::Status(int status, std::string body) {
  ScriptedAnswer answer;
  answer.head.emplace();
  answer.head->status = status;
  // Taken from the whole body, so a body shortened afterwards leaves the head promising more than
  // is sent, which Send reports as a cut.
  answer.head->content_length = static_cast<std::int64_t>(body.size());
  answer.body = std::move(body);
  return answer;
}

ScriptedAnswer ScriptedAnswer::Redirect(std::string location) {
  ScriptedAnswer answer = Status(302, "moved");
  answer.head->location = std::move(location);
  return answer;
}

ScriptedAnswer ScriptedAnswer::NoAnswer() { return {}; }

std::string HeaderValue(const HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    // Names are compared exactly, case included, and the first match wins.
    if (key == name) return value;
  }
  return "";
}

std::optional<std::int64_t> RangeStart(const HttpRequest& request) {
  const std::string range = HeaderValue(request, "Range");
  const std::string prefix = "bytes=";
  // Only an open range counts: "bytes=100-" gives 100, while "bytes=0-99" gives nullopt. The
  // prefix test comes first, so back() is not called on an empty header.
  if (range.rfind(prefix, 0) != 0 || range.back() != '-') return std::nullopt;
  return std::stoll(range.substr(prefix.size(), range.size() - prefix.size() - 1));
}

ScriptedAnswer RangeAnswer(const std::string& body, const HttpRequest& request,
                           std::optional<std::size_t> cut_after, const std::string& etag) {
  const auto size = static_cast<std::int64_t>(body.size());
  const std::optional<std::int64_t> from = RangeStart(request);
  const std::string if_range = HeaderValue(request, "If-Range");
  // For a body of 10 bytes, a start of 4 gives a 206 with 6 bytes and "bytes 4-9/10". A start of
  // 10 or more gets a 200 with the whole body.
  const bool partial = from && *from < size && (if_range.empty() || if_range == etag);
  ScriptedAnswer answer =
      partial ? ScriptedAnswer::Status(206, body.substr(static_cast<std::size_t>(*from)))
              : ScriptedAnswer::Status(200, body);
  answer.head->etag = etag;
  if (partial) {
    answer.head->content_range = "bytes " + std::to_string(*from) + "-" + std::to_string(size - 1) +
                                 "/" + std::to_string(size);
  }
  if (cut_after && *cut_after < answer.body.size()) answer.body.resize(*cut_after);
  return answer;
}

HttpOutcome ScriptedTransport::Send(const HttpRequest& request, HttpReceiver& receiver) {
  // Stored before the script runs, so the index is the new size less 1: 0 for the first request.
  requests_.push_back(request);
  const ScriptedAnswer answer = script_(request, static_cast<int>(requests_.size()) - 1);
  receiver.OnConnected(answer.head.has_value());
  if (!answer.head) return HttpOutcome::kNoResponse;
  receiver.OnHead(*answer.head);
  if (!receiver.InTime()) return HttpOutcome::kCut;
  const std::size_t piece = answer.piece_bytes > 0 ? answer.piece_bytes : kHttpReceiveBuffer;
  for (std::size_t at = 0; at < answer.body.size(); at += piece) {
    // The clock moves before the piece is handed over, so the receiver already sees the time it
    // took. A body of 10 bytes in pieces of 4 goes out as 4, 4 and 2.
    if (clock_ != nullptr) clock_->Advance(answer.ms_per_piece);
    const std::size_t size = std::min(piece, answer.body.size() - at);
    if (!receiver.OnBody(answer.body.data() + at, size)) return HttpOutcome::kAborted;
    if (!receiver.InTime()) return HttpOutcome::kCut;
  }
  const auto& length = answer.head->content_length;
  if (length && static_cast<std::int64_t>(answer.body.size()) < *length) return HttpOutcome::kCut;
  return HttpOutcome::kComplete;
}

}  // namespace tarnpro::test_support
