/*
 * Accepts connections one after another on a background thread, reads a request head, picks an
 * answer and sends it with the delays, cuts or shifted ranges its route asks for. Run hands each
 * client to Serve, which takes a copy of the matching route as adjusted by AnswerOf, or else falls
 * back to a file or a 404. The test's thread and the server's share routes, folder and request
 * logs under mutex_. The atomic stopping_ is polled in the accept loop, in Pause and in the
 * endless body, so that the destructor's join does not wait for a long script to finish.
 */
#include "test_http_server.h"

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/ascii_text.h"
#include "base/fs_utf8.h"

namespace tarnpro::test_support {

namespace {

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Announces the size of the whole body even when the answer will be cut, so the client can notice
// that bytes are missing. With kNoLength neither header is added, and the close marks the end.
std::string Head(const TestHttpResponse& response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     ReasonPhrase(response.status) + "\r\nConnection: close\r\n";
  if (response.framing == TestHttpResponse::Framing::kLength) {
    const std::int64_t length = response.announced_length
                                    ? *response.announced_length
                                    : static_cast<std::int64_t>(response.body.size());
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  } else if (response.framing == TestHttpResponse::Framing::kChunked) {
    head += "Transfer-Encoding: chunked\r\n";
  }
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

// The size line is in hex: 1000 bytes become "3e8", the data and a line end. Data must not be
// empty, because a chunk of size 0 ends the body.
std::string Chunk(const std::string& data) {
  char size[32];
  std::snprintf(size, sizeof(size), "%zx\r\n", data.size());
  return size + data + "\r\n";
}

}  // namespace

TestHttpResponse TestHttpResponse::Ok(std::string body) { return Status(200, std::move(body)); }

TestHttpResponse TestHttpResponse::Status(int status, std::string body, Framing framing) {
  TestHttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.framing = framing;
  return response;
}

TestHttpResponse TestHttpResponse::Redirect(std::string location) {
  TestHttpResponse response = Status(302, "moved");
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

TestHttpServer::TestHttpServer(int port) : port_(port) {
  // Replaces port_ by the port really taken, which Url() needs when 0 was asked for.
  listener_ = TestSocket::ListenLoopback(port_);
  if (!listener_.valid()) ADD_FAILURE() << "the test HTTP server cannot listen";
  // Started last, when the listener is ready; with an invalid listener Run returns at once.
  thread_ = std::thread([this] { Run(); });
}

TestHttpServer::~TestHttpServer() {
  // Must be set before the join, since Run loops until it sees the flag. The listener is closed
  // after that, with the members.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void TestHttpServer::ServeFolder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  folder_ = folder;
}

namespace {

// Turns "%41" into "A". A "%" without two hex digits after it stays as it is, and a "+" is not
// made a blank.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of a header line of a request or response head, if present.
std::optional<std::string> HeaderValue(const std::string& head, const std::string& name) {
  // Starts at the end of the first line, so the request line is never taken for a header. The
  // first header of that name wins, and one with nothing but blanks after the colon gives an empty
  // string, not nullopt.
  std::size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string text = head.substr(start, end - start);
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && EqualsNoCase(text.substr(0, colon), name)) {
      const std::size_t value = text.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? std::string() : text.substr(value);
    }
    line = end;
  }
  return std::nullopt;
}

std::optional<std::string> ResponseHeader(const TestHttpResponse& response,
                                          const std::string& name) {
  for (const auto& [header, value] : response.headers) {
    if (EqualsNoCase(header, name)) return value;
  }
  return std::nullopt;
}

// The answer of a route to one request: the n-th cut, and a range when the
// route honours them.
TestHttpResponse AnswerOf(TestHttpResponse response, const std::string& request,
                          std::size_t answer) {
  // The response is a copy, so nothing changed here reaches the stored route. An entry of
  // cut_sequence replaces cut_after for this answer; past its end the route's own cut_after holds.
  if (answer < response.cut_sequence.size()) response.cut_after = response.cut_sequence[answer];
  const auto range = HeaderValue(request, "Range");
  if (!response.ranges || !range || range->rfind("bytes=", 0) != 0) return response;
  if (const auto condition = HeaderValue(request, "If-Range")) {
    // A header the route does not have is nullopt and so differs from the condition. When neither
    // matches, the client's part belongs to other content and the whole body is sent.
    if (condition != ResponseHeader(response, "ETag") &&
        condition != ResponseHeader(response, "Last-Modified")) {
      return response;
    }
  }
  const auto size = static_cast<std::int64_t>(response.body.size());
  // Reading stops at the dash: "bytes=4-7" gives 4, and the answer still runs to the end of the
  // body.
  const std::int64_t asked = std::stoll(range->substr(6));
  // A start at or past the end gets the whole body with the route's own status, not a 416.
  if (asked >= size) return response;
  // With a body of 10 bytes, a start of 4 and a range_error of 2, first is 6: the answer carries 4
  // bytes and "bytes 6-9/10". The clamp keeps first on an existing byte.
  const std::int64_t first = std::clamp<std::int64_t>(asked + response.range_error, 0, size - 1);
  response.status = 206;
  response.body = response.body.substr(static_cast<std::size_t>(first));
  // Lets Head announce the size of the shortened body. A cut counts from the start of this part,
  // not of the whole body.
  response.announced_length.reset();
  response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                     std::to_string(size - 1) + "/" +
                                                     std::to_string(size));
  return response;
}

}  // namespace

// May be called while the server runs; an answer already under way keeps its old copy. Replacing a
// route does not restart its count in answers_per_route_, so a new cut_sequence goes on from the
// old count.
void TestHttpServer::Route(const std::string& path, TestHttpResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::string TestHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy, as the server thread may append to the log as soon as the lock is released.
std::vector<std::string> TestHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> TestHttpServer::request_heads() const {
  std::lock_guard lock(mutex_);
  return request_heads_;
}

// Sleeps in steps of 10 ms, so a stop is noticed soon even in a wait of many seconds.
bool TestHttpServer::Pause(int milliseconds) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stopping_;
}

void TestHttpServer::Run() {
  while (!stopping_ && listener_.valid()) {
    // The short timeout brings the loop back to stopping_ when no client comes.
    if (!listener_.WaitReadable(50)) continue;
    TestSocket client = listener_.Accept();
    if (!client.valid()) continue;
    // A client that stops reading without closing (WinHTTP under Wine may
    // keep a connection whose answer it has put aside) must not hold the
    // server, and with it every later request and the server's end.
    client.LimitSendWait(10000);
    Serve(client);
  }
}

void TestHttpServer::Serve(const TestSocket& client) {
  // The request head; a GET has no body.
  std::string request;
  char buffer[4096];
  // The head may arrive in several pieces. Each may take up to 2 seconds to come; a client that
  // stays silent longer is dropped without an answer or a log entry.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    if (!client.WaitReadable(2000)) return;
    const long got = client.Receive(buffer, sizeof(buffer));
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // "GET /path HTTP/1.1"
  const auto first_space = request.find(' ');
  const auto second_space = request.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return;
  // Percent escapes are decoded as a web server does, so requests() and the
  // folder see the file's real name.
  std::string target = request.substr(first_space + 1, second_space - first_space - 1);
  // A server must take the absolute form too (some clients send it even
  // inside a proxy's tunnel): the path starts after the authority.
  if (const auto scheme_end = target.find("://");
      target[0] != '/' && scheme_end != std::string::npos) {
    const auto path_start = target.find('/', scheme_end + 3);
    target = path_start == std::string::npos ? "/" : target.substr(path_start);
  }
  const std::string path = PercentDecoded(target);

  std::optional<TestHttpResponse> route;
  std::string folder;
  {
    // Everything shared is copied or updated in this block, and sending happens after it. A
    // stalled or endless answer thus never blocks a test that calls Route() or requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(path);
    // Keeps the line end of the last header but not the blank line.
    request_heads_.push_back(request.substr(0, request.find("\r\n\r\n") + 2));
    if (const auto found = routes_.find(path); found != routes_.end()) {
      // The count starts at 0 and goes up with each request for the route, before anything is
      // sent, so a failed answer counts too.
      route = AnswerOf(found->second, request, answers_per_route_[path]++);
    }
    folder = folder_;
  }
  bool sent = false;
  if (route) {
    sent = SendResponse(client, *route);
  } else {
    // Tested on the decoded path, so "%2e%2e" is refused like "..". A query is still part of the
    // path and would have to be part of the file's name.
    const bool unsafe = path.find("..") != std::string::npos ||
                        path.find('\\') != std::string::npos ||
                        path.find(':') != std::string::npos || path.empty() || path[0] != '/';
    const std::string file = folder + path;
    if (!folder.empty() && !unsafe && FileExists(file)) {
      sent = SendFile(client, file);
    } else {
      sent = SendResponse(client, TestHttpResponse::Status(404, "<html>Not Found</html>"));
    }
  }
  // A clean close: no more data from here, then wait for the client to close
  // its side, so that no reset can overtake the last bytes.
  client.ShutdownSend();
  // Skipped after a failed, stopped or endless answer, which closes at once. Whatever the client
  // still sends is read and dropped for up to 2 seconds.
  if (sent) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
      if (!client.WaitReadable(50)) continue;
      if (client.Receive(buffer, sizeof(buffer)) <= 0) break;
    }
  }
}

bool TestHttpServer::Send(const TestSocket& client, const std::string& bytes,
                          const TestHttpResponse& response, bool drip) {
  // Zero drip_bytes must not reach the loop below, whose offset would never advance.
  if (!drip || response.drip_bytes == 0) return client.SendAll(bytes.data(), bytes.size());
  for (std::size_t offset = 0; offset < bytes.size(); offset += response.drip_bytes) {
    // Pauses between pieces, not before the first: 10 bytes at 4 a time go out as 4, 4 and 2 with
    // two pauses.
    if (offset > 0 && !Pause(response.drip_interval_ms)) return false;
    const std::size_t size = std::min(response.drip_bytes, bytes.size() - offset);
    if (!client.SendAll(bytes.data() + offset, size)) return false;
  }
  return true;
}

bool TestHttpServer::SendResponse(const TestSocket& client, const TestHttpResponse& response) {
  if (response.stall_before_head_ms > 0 && !Pause(response.stall_before_head_ms)) return false;
  const std::string head = Head(response);
  if (!Send(client, head, response, response.drip_head)) return false;
  if (response.stall_after_head_ms > 0 && !Pause(response.stall_after_head_ms)) return false;

  // A cut_after beyond the body's size sends the whole body and does not count as a cut for
  // stall_at_cut_ms.
  const std::size_t length = response.cut_after
                                 ? std::min(*response.cut_after, response.body.size())
                                 : response.body.size();
  const std::string body = response.body.substr(0, length);
  const bool cut = length < response.body.size();
  const bool chunked = response.framing == TestHttpResponse::Framing::kChunked;
  if (chunked) {
    // Chunks of up to 1000 bytes, so that the client sees several.
    for (std::size_t offset = 0; offset < body.size(); offset += 1000) {
      const std::string chunk = Chunk(body.substr(offset, 1000));
      if (!Send(client, chunk, response, true)) return false;
    }
  } else if (!Send(client, body, response, true)) {
    return false;
  }
  if (response.endless) {
    const std::string filler(response.drip_bytes > 0 ? response.drip_bytes : 65536, 'x');
    // The filler is a valid chunk of its own in a chunked body, so the client cannot take it for a
    // framing error.
    const std::string piece = chunked ? Chunk(filler) : filler;
    while (!stopping_) {
      if (response.drip_bytes > 0 && !Pause(response.drip_interval_ms)) return false;
      if (!client.SendAll(piece.data(), piece.size())) return false;
    }
    // The loop ends by a stop or a failed send; false spares Serve the wait for the client's
    // close.
    return false;
  }
  if (cut && response.stall_at_cut_ms > 0) Pause(response.stall_at_cut_ms);
  // Depends on cut_after being set, not on bytes being left out: a cut at exactly the body's size
  // sends all data but leaves the chunked body unfinished.
  if (chunked && !response.cut_after) {
    const std::string last = "0\r\n\r\n";
    if (!client.SendAll(last.data(), last.size())) return false;
  }
  return true;
}

bool TestHttpServer::SendFile(const TestSocket& client, const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  std::error_code ec;
  const auto size = std::filesystem::file_size(PathFromUtf8(path), ec);
  if (!in || ec) return SendResponse(client, TestHttpResponse::Status(404, "Not Found"));
  TestHttpResponse response;
  // The body stays empty because the file is streamed below, so its size has to be announced here.
  response.announced_length = static_cast<std::int64_t>(size);
  const std::string head = Head(response);
  if (!client.SendAll(head.data(), head.size())) return false;
  std::vector<char> buffer(65536);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read comes up short and ends the loop, but its bytes still count: a file of 70000
    // bytes goes out as 65536 and 4464.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    if (!client.SendAll(buffer.data(), got)) return false;
  }
  return true;
}

}  // namespace tarnpro::test_support
