// One plain-HTTP GET at a time, through the platform's HTTP client (WinHTTP
// on Windows, libcurl elsewhere). The transport follows no redirects and uses
// no proxy; what a response means is decided by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarnpro {

// The receive buffer of every transfer, in bytes.
inline constexpr std::size_t kHttpReceiveBuffer = 65536;

// The head of a response as the server sent it.
struct HttpResponseHead {
  int status = 0;
  // Content-Length, when the server announced one (and the body is not chunked).
  std::optional<std::int64_t> content_length;
  // Value of the Location header ("" when absent), as sent.
  std::string location;
  bool chunked = false;
};

// Parses a raw response head ("HTTP/1.1 200 OK\r\nName: value\r\n..."), the
// status line first. Header names compare without regard to case. A missing
// or malformed status line gives status 0; a malformed or negative
// Content-Length counts as none.
HttpResponseHead ParseHttpResponseHead(const std::string& raw);

// How a GET ended.
enum class HttpOutcome {
  kNoResponse,  // no complete response head (refused, unreachable, time-out)
  kComplete,    // the body ended as its framing says (or at the close of a
                // body without length or chunks)
  kCut,         // the body broke off: connection lost, time-out, fewer bytes
                // than announced, chunked body without its last chunk
  kAborted,     // the receiver asked to stop
};

// What the transport tells the caller while one GET runs, in this order:
// OnConnected once; OnHead at most once; OnBody zero or more times.
class HttpReceiver {
 public:
  virtual ~HttpReceiver() = default;
  // After the connection attempt, whether it succeeded or not.
  virtual void OnConnected(bool connected) = 0;
  // The response head has been read completely.
  virtual void OnHead(const HttpResponseHead& head) = 0;
  // Body bytes as they arrive (at most kHttpReceiveBuffer at a time), with
  // chunk framing removed. Returns false to stop the transfer (kAborted).
  // Exceptions thrown here stop the transfer and pass to the caller of Get.
  virtual bool OnBody(const char* data, std::size_t size) = 0;
  // Asked after every piece of data and, where the client can, about once a
  // second while it waits. False ends the transfer as a broken one: kCut
  // after the head, kNoResponse before it.
  virtual bool InTime() { return true; }
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends one GET for the absolute http:// URL (sent as given, without
  // escaping) over a new connection, closed when the response has ended.
  // Every wait for data (connection, head, each part of the body) is limited
  // to timeout_ms. Never raises by itself; exceptions from the receiver pass.
  virtual HttpOutcome Get(const std::string& url, int timeout_ms, HttpReceiver& receiver) = 0;
};

// The platform's HTTP client.
std::unique_ptr<HttpTransport> MakeSystemHttpTransport();

}  // namespace tarnpro
