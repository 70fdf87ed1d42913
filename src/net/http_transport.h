// One HTTP or HTTPS GET at a time, through the platform's HTTP client
// (WinHTTP on Windows, libcurl elsewhere). The transport follows no
// redirects; what a response means is decided by the caller. Certificates are
// checked against the system's trust store and a failed check ends the
// request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  // Validators and the range of a partial answer, as sent ("" when absent).
  std::string etag;
  std::string last_modified;
  std::string content_range;
};

// "bytes first-last/total" of a Content-Range header; total is nullopt for "*".
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::optional<std::int64_t> total;
};
std::optional<ContentRange> ParseContentRange(const std::string& value);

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

// Why a GET got no response head.
enum class HttpFailure {
  kRefused,          // the server refused the connection (Windows: or could not be reached)
  kNameNotResolved,  // the server's (or the proxy's) name did not resolve
  kTimedOut,         // no answer within the wait, or the transfer's time ran out
  kOther,            // anything else; the system's text says what
};

// "connection refused", "name not resolved", "no answer in time", "failed",
// followed by the client's own words in brackets when there are any.
std::string HttpFailureText(HttpFailure failure, const std::string& system_text);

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
  // Asked after every piece of data and at least about once a second while
  // the client waits, in the head as in the body. False ends the transfer as
  // a broken one: kCut after the head, kNoResponse before it.
  virtual bool InTime() { return true; }
  // The request ends without a response head, and why: the kind and the
  // client's own words (may be ""). Not called for a refused secure channel
  // or a proxy's login, which say so themselves.
  virtual void OnNoResponse(HttpFailure failure, const std::string& system_text) {
    static_cast<void>(failure);
    static_cast<void>(system_text);
  }
  // The secure channel to the host could not be trusted (certificate expired,
  // issued for another name or by an unknown authority, ...); reason is a
  // Portuguese text for the user. The request then ends with kNoResponse.
  virtual void OnSecureChannelRefused(const std::string& host, const std::string& reason) {
    static_cast<void>(host);
    static_cast<void>(reason);
  }
};

// How requests reach the server.
struct HttpProxy {
  enum class Mode {
    kDirect,  // no proxy
    kSystem,  // the system's configuration (WinHTTP automatic proxy and the
              // user's settings on Windows; http_proxy, https_proxy and
              // no_proxy elsewhere)
    kNamed,   // the proxy at address
  };
  Mode mode = Mode::kDirect;
  std::string address;  // "host:port" for kNamed
  // The login a named proxy asks for with 407, answered in whatever scheme
  // it offers (Basic, Digest, NTLM, Negotiate). Empty user: none given; the
  // Windows build then offers the logged-on user's own credentials, where
  // the scheme allows it. Never logged.
  std::string user;
  std::string password;
};

struct HttpRequest {
  // Absolute http:// or https:// URL, sent as given, without escaping.
  std::string url;
  // Every wait for data (connection, head, each part of the body).
  int timeout_ms = 90000;
  HttpProxy proxy;
  // Extra request header lines ("Range", "If-Range"), sent as "name: value".
  std::vector<std::pair<std::string, std::string>> headers;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // The User-Agent of every request from now on (control characters are
  // left out).
  void SetUserAgent(const std::string& agent);
  const std::string& user_agent() const { return user_agent_; }
  // Sends one GET over a new connection, closed when the response has
  // ended. A proxy that still answers 407 after the login it was offered
  // ends the request like an unreachable server (kNoResponse, its head
  // never reaches the receiver), and the support log says "proxy asked for
  // a login". Never raises by itself; exceptions from the receiver pass.
  virtual HttpOutcome Send(const HttpRequest& request, HttpReceiver& receiver) = 0;
  // "host:port" of the proxy that the system's configuration (HttpProxy's
  // kSystem) chooses for the URL, "" when it goes direct.
  virtual std::string SystemProxyFor(const std::string& url) {
    static_cast<void>(url);
    return "";
  }
  // A direct GET without extra headers.
  HttpOutcome Get(const std::string& url, int timeout_ms, HttpReceiver& receiver) {
    return Send(HttpRequest{url, timeout_ms, {}, {}}, receiver);
  }

 private:
  std::string user_agent_ = "TarnPro";
};

// What the launcher's requests tell the update server of the installation:
// the versions it runs, its rollout bucket, how its last update check ended
// and its random id. Nothing names the computer, the user or the folder.
struct UserAgentFacts {
  std::string launcher_version;
  // The other programs of the suite: entry name, installed version text.
  std::vector<std::pair<std::string, std::string>> programs;
  std::optional<int> bucket;    // 0..99 once drawn
  std::string last_update;      // a word, "" before the first check
  std::string installation_id;  // "" when none is kept
};

// "TarnPro/<launcher version> (<system name> <version>)", then a product
// token for each program, "bucket/N", "last/WORD" and "id/HEX" where known,
// for instance "TarnPro/1.1.0.56 (Windows 10.0.19045) TarnProSis/1.1.0.61
// TarnPDV/1.1.0.58 QuovaBackUp/1.0.0.12 bucket/37 last/installed
// id/5f0c2a9e41d7b8c3e6a1d4f7b2c5e809". Characters a token cannot hold
// become "_" in the programs' versions and the words.
std::string LauncherUserAgent(const UserAgentFacts& facts);
std::string LauncherUserAgent(const std::string& launcher_version);

// The name and version of the running system: "Windows 10.0.19045" (as the
// system reports it, not as a compatibility shim does), or the kernel's name
// and release elsewhere ("Linux 6.1.0").
std::string OperatingSystemText();

// The platform's HTTP client. extra_ca_file, when not empty, names a PEM file
// of the authorities trusted in place of libcurl's default bundle (Windows
// always uses its root store).
std::unique_ptr<HttpTransport> MakeSystemHttpTransport(const std::string& extra_ca_file = "");

}  // namespace tarnpro
