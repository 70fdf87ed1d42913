// A small HTTP/1.1 server for tests: listens on 127.0.0.1 at an ephemeral
// port in a thread of its own, serves files from a folder and scripted
// routes that can also misbehave, and records every request.
//
//   TestHttpServer server;                       // listening from here on
//   server.ServeFolder(dir.path());              // GET /a/b.txt -> dir/a/b.txt
//   server.Route("/x", TestHttpResponse::Ok("hello"));
//   server.Route("/old", TestHttpResponse::Redirect("/x"));
//   std::string url = server.Url("/x");          // "http://127.0.0.1:PORT/x"
//   ... run the client ...
//   server.requests();                           // {"/x", ...} in arrival order
//
// Routes match the request path exactly (query included); a route wins over
// the folder; anything else is answered 404 with a short page. Connections
// are served one at a time and closed after each response.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_socket.h"

namespace tarnpro::test_support {

struct TestHttpResponse {
  enum class Framing {
    kLength,    // Content-Length (body.size() unless announced_length is set)
    kNoLength,  // neither length nor chunks: the body ends at the close
    kChunked,   // Transfer-Encoding: chunked
  };

  int status = 200;
  // Extra header lines, sent as "name: value".
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Framing framing = Framing::kLength;
  // Content-Length to announce instead of the body's size (a length that lies).
  std::optional<std::int64_t> announced_length;
  // Send only this many body bytes, then close. A chunked body cut this way
  // never gets its last chunk.
  std::optional<std::size_t> cut_after;
  // Wait this long before sending anything (the head included).
  int stall_before_head_ms = 0;
  // Wait this long after the head, before the body.
  int stall_after_head_ms = 0;
  // After the body, send filler bytes until the client goes away.
  bool endless = false;
  // A server that drips: the body (and an endless filler) goes out
  // drip_bytes at a time, drip_interval_ms apart; with drip_head, the head
  // too. 0 bytes: all at once.
  std::size_t drip_bytes = 0;
  int drip_interval_ms = 0;
  bool drip_head = false;
  // The n-th answer of this route (counted from 0) sends only
  // cut_sequence[n] body bytes, then closes; later answers are whole.
  std::vector<std::size_t> cut_sequence;
  // At a cut, wait this long before closing (a client that waits less for
  // data gives up first).
  int stall_at_cut_ms = 0;
  // Honours "Range: bytes=N-" with a 206 from N and its Content-Range,
  // unless an If-Range differs from the ETag or Last-Modified header above.
  bool ranges = false;
  // A 206 that starts this many bytes away from the asked start, as its
  // Content-Range says (a range that does not continue the client's file).
  std::int64_t range_error = 0;

  static TestHttpResponse Ok(std::string body);
  static TestHttpResponse Status(int status, std::string body, Framing framing = Framing::kLength);
  // 302 with the given Location.
  static TestHttpResponse Redirect(std::string location);
};

class TestHttpServer {
 public:
  // Starts listening at the port (an ephemeral one for 0); fails the test
  // when it cannot.
  explicit TestHttpServer(int port = 0);
  // Stops the thread (also in the middle of a stall or an endless body).
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Serves the files below the folder (UTF-8 path); "..", "\" and ":" in a
  // request path are refused with 404.
  void ServeFolder(const std::string& folder);
  // Answers GETs for the exact path with the response.
  void Route(const std::string& path, TestHttpResponse response);

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  // The request paths received so far, in order.
  std::vector<std::string> requests() const;
  // The whole request heads received so far, in order.
  std::vector<std::string> request_heads() const;

 private:
  void Run();
  void Serve(const TestSocket& client);
  bool SendResponse(const TestSocket& client, const TestHttpResponse& response);
  // Sends the bytes, dripped as the response asks when drip is set.
  bool Send(const TestSocket& client, const std::string& bytes, const TestHttpResponse& response,
            bool drip);
  bool SendFile(const TestSocket& client, const std::string& path);
  // Waits, returning early (false) when the server stops.
  bool Pause(int milliseconds) const;

  TestSocket listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string folder_;
  std::map<std::string, TestHttpResponse> routes_;
  std::vector<std::string> requests_;
  std::vector<std::string> request_heads_;
  std::map<std::string, std::size_t> answers_per_route_;
  std::thread thread_;
};

}  // namespace tarnpro::test_support
