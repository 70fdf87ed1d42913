// libcurl behind the HTTP transport.
#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/http_transport.h"
#include "net/http_url.h"
#include "net/proxy_login.h"
#include "net/request_url.h"
#include "net/secure_channel.h"

namespace tarnpro {

namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// State of one GET, shared with libcurl's callbacks. Exceptions never cross
// libcurl: a callback keeps it and makes libcurl stop.
struct GetState {
  HttpReceiver* receiver = nullptr;
  bool connected_reported = false;
  bool head_done = false;
  // The latest head was a proxy's 407: libcurl may answer it with a login,
  // and neither it nor its body is the server's answer.
  bool proxy_login_asked = false;
  bool aborted = false;
  std::string raw_head;
  std::exception_ptr error;

  void ReportConnected(bool connected) {
    if (connected_reported) return;
    connected_reported = true;
    receiver->OnConnected(connected);
  }
};

int OnPrereq(void* user, char*, char*, int, int) {
  auto* state = static_cast<GetState*>(user);
  try {
    state->ReportConnected(true);
  } catch (...) {
    state->error = std::current_exception();
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<GetState*>(user);
  const std::size_t bytes = size * count;
  const std::string line(data, bytes);
  // A new status line (after an interim 1xx head) starts the head over.
  if (line.rfind("HTTP/", 0) == 0) state->raw_head.clear();
  state->raw_head += line;
  if (line == "\r\n" || line == "\n") {
    const HttpResponseHead head = ParseHttpResponseHead(state->raw_head);
    if (head.status >= 100 && head.status < 200) return bytes;
    state->proxy_login_asked = head.status == 407;
    if (state->proxy_login_asked) return bytes;
    state->head_done = true;
    try {
      state->receiver->OnHead(head);
    } catch (...) {
      state->error = std::current_exception();
      return 0;
    }
  }
  return bytes;
}

std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<GetState*>(user);
  const std::size_t bytes = size * count;
  if (state->proxy_login_asked) return bytes;
  try {
    if (!state->receiver->OnBody(data, bytes)) {
      state->aborted = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    state->error = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// libcurl calls this at every piece of data and about once a second while it
// waits, so a dripping server is noticed in the head as well as in the body.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* state = static_cast<GetState*>(user);
  try {
    return state->receiver->InTime() ? 0 : 1;
  } catch (...) {
    state->error = std::current_exception();
    return 1;
  }
}

// OpenSSL's verification results (X509_V_ERR_*), as libcurl reports them.
CertificateProblem ProblemOfVerifyResult(long result) {
  switch (result) {
    case 9:
      return CertificateProblem::kNotYetValid;
    case 10:
      return CertificateProblem::kExpired;
    case 23:
      return CertificateProblem::kRevoked;
    case 62:
      return CertificateProblem::kWrongName;
    case 2:
    case 18:
    case 19:
    case 20:
    case 21:
      return CertificateProblem::kUntrustedIssuer;
    default:
      return CertificateProblem::kOther;
  }
}

// The problem behind a failed TLS request, or nullopt when it was not one.
std::optional<CertificateProblem> SecureChannelProblem(CURL* h, CURLcode code) {
  if (code != CURLE_PEER_FAILED_VERIFICATION && code != CURLE_SSL_CONNECT_ERROR &&
      code != CURLE_SSL_INVALIDCERTSTATUS) {
    return std::nullopt;
  }
  long verify_result = 0;
  curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify_result);
  // libcurl checks the name itself after a chain that verified, and then
  // leaves the result at "unspecified".
  if ((verify_result == 0 || verify_result == 1) && code == CURLE_PEER_FAILED_VERIFICATION) {
    return CertificateProblem::kWrongName;
  }
  return ProblemOfVerifyResult(verify_result);
}

// libcurl decodes %XX in a proxy's user and password, given on their own
// once for every request of a login (twice or more for one password), in the
// proxy's address once; the setting's text is taken as written, so the login
// goes in the address with every byte that is not plain escaped.
std::string EscapedLoginText(CURL* h, const std::string& text) {
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(h, text.data(), static_cast<int>(text.size())), &curl_free);
  return escaped ? std::string(escaped.get()) : text;
}

void ApplyProxy(CURL* h, const HttpProxy& proxy) {
  switch (proxy.mode) {
    case HttpProxy::Mode::kDirect:
      curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
      curl_easy_setopt(h, CURLOPT_PROXY, "");
      break;
    case HttpProxy::Mode::kSystem:
      // libcurl reads http_proxy, https_proxy and no_proxy by itself.
      break;
    case HttpProxy::Mode::kNamed:
      // An empty exception list also overrides no_proxy of the environment.
      curl_easy_setopt(h, CURLOPT_NOPROXY, "");
      {
        const std::string login =
            proxy.user.empty()
                ? ""
                : EscapedLoginText(h, proxy.user) + ":" + EscapedLoginText(h, proxy.password) + "@";
        // libcurl copies the text.
        curl_easy_setopt(h, CURLOPT_PROXY, ("http://" + login + proxy.address).c_str());
      }
      break;
  }
  // A login, given here or in the environment's proxy address, answers
  // whichever scheme the proxy offers.
  curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
  // The proxy's answer to CONNECT is not the server's response head.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

// The proxy address the environment gives libcurl for the URL ("" for none).
std::string EnvironmentProxy(const std::string& url) {
  const char* value = std::getenv(IsHttpsUrl(url) ? "https_proxy" : "http_proxy");
  return value == nullptr ? "" : value;
}

// The proxy a request goes through ("" when the environment names none).
std::string ProxyAddressOf(const HttpProxy& proxy, const std::string& url) {
  if (proxy.mode == HttpProxy::Mode::kNamed) return proxy.address;
  return EnvironmentProxy(url);
}

// Whether no_proxy sends the URL's host direct: "*", or an entry that is
// the host or a domain above it (as libcurl reads it).
bool NoProxyCovers(const std::string& url) {
  const char* value = std::getenv("no_proxy");
  if (value == nullptr) value = std::getenv("NO_PROXY");
  if (value == nullptr) return false;
  const std::string host = UrlHost(url);
  const std::string list = value;
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find_first_of(", ", start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    start = end + 1;
    if (entry == "*") return true;
    while (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (host == entry || (host.size() > entry.size() &&
                          host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
                          host[host.size() - entry.size() - 1] == '.')) {
      return true;
    }
  }
  return false;
}

ProxyLoginAnswer LoginAnswer(const HttpProxy& proxy, const std::string& url) {
  const bool has_login = proxy.mode == HttpProxy::Mode::kNamed
                             ? !proxy.user.empty()
                             : EnvironmentProxy(url).find('@') != std::string::npos;
  return has_login ? ProxyLoginAnswer::kSettingUser : ProxyLoginAnswer::kNone;
}

std::vector<std::string> OfferedSchemes(CURL* h) {
  long offered = 0;
  curl_easy_getinfo(h, CURLINFO_PROXYAUTH_AVAIL, &offered);
  const struct {
    long flag;
    const char* name;
  } schemes[] = {{static_cast<long>(CURLAUTH_NEGOTIATE), "Negotiate"},
                 {static_cast<long>(CURLAUTH_NTLM), "NTLM"},
                 {static_cast<long>(CURLAUTH_DIGEST), "Digest"},
                 {static_cast<long>(CURLAUTH_BASIC), "Basic"}};
  std::vector<std::string> names;
  for (const auto& scheme : schemes) {
    if (offered & scheme.flag) names.emplace_back(scheme.name);
  }
  return names;
}

// Why libcurl got no response head.
HttpFailure FailureOf(CURL* h, CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::kNameNotResolved;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:  // the receiver's time ran out
      return HttpFailure::kTimedOut;
    case CURLE_COULDNT_CONNECT: {
      long os_error = 0;
      curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
      if (os_error == ECONNREFUSED) return HttpFailure::kRefused;
      if (os_error == ETIMEDOUT) return HttpFailure::kTimedOut;
      return HttpFailure::kOther;
    }
    default:
      return HttpFailure::kOther;
  }
}

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(std::string extra_ca_file) : extra_ca_file_(std::move(extra_ca_file)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  std::string SystemProxyFor(const std::string& url) override {
    const std::string proxy = EnvironmentProxy(url);
    if (proxy.empty() || NoProxyCovers(url)) return "";
    std::string address = ProxyHostAndPort(proxy);
    if (const auto slash = address.find('/'); slash != std::string::npos) address.erase(slash);
    // libcurl's port for a proxy that names none.
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || address.find(']', colon) != std::string::npos) {
      address += ":1080";
    }
    return address;
  }

  HttpOutcome Send(const HttpRequest& request, HttpReceiver& receiver) override {
    const std::string& url = request.url;
    const int timeout_ms = request.timeout_ms;
    EasyHandle easy(curl_easy_init());
    if (!easy) {
      receiver.OnConnected(false);
      return HttpOutcome::kNoResponse;
    }
    GetState state;
    state.receiver = &receiver;
    // libcurl's stall check counts whole seconds.
    const long stall_seconds =
        timeout_ms <= 1000 ? 1L : static_cast<long>((timeout_ms + 999) / 1000);
    // The server closes when it has answered; through a proxy the
    // connection must stay for the proxy's login (NTLM takes several
    // answers on one connection). The GET ends it either way.
    const bool proxied = request.proxy.mode != HttpProxy::Mode::kDirect &&
                         !ProxyAddressOf(request.proxy, url).empty();
    Slist headers;
    if (!proxied) headers.reset(curl_slist_append(nullptr, "Connection: close"));
    for (const auto& [name, value] : request.headers) {
      const std::string line = name + ": " + value;
      // Appending to a list keeps its first node, so the owner stays right.
      if (curl_slist* first = curl_slist_append(headers.get(), line.c_str()); !headers) {
        headers.reset(first);
      }
    }
    CURL* h = easy.get();
    const std::string wire_url = RequestUrl(url);
    curl_easy_setopt(h, CURLOPT_URL, wire_url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!extra_ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, extra_ca_file_.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent().c_str());
    // The path goes out as given, like the windows build sends it.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    ApplyProxy(h, request.proxy);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpReceiveBuffer));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_ms));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall_seconds);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &OnPrereq);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &state);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(h);
    if (state.error) std::rethrow_exception(state.error);
    state.ReportConnected(false);
    long connect_code = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (state.proxy_login_asked || (!state.head_done && connect_code == 407)) {
      LogProxyLoginRefused(ProxyAddressOf(request.proxy, url), OfferedSchemes(h),
                           LoginAnswer(request.proxy, url));
      return HttpOutcome::kNoResponse;
    }
    if (!state.head_done) {
      if (const auto problem = SecureChannelProblem(h, code)) {
        receiver.OnSecureChannelRefused(UrlHost(url), CertificateProblemText(*problem));
      } else {
        receiver.OnNoResponse(FailureOf(h, code),
                              error_text[0] != '\0' ? error_text : curl_easy_strerror(code));
      }
      return HttpOutcome::kNoResponse;
    }
    if (state.aborted) return HttpOutcome::kAborted;
    return code == CURLE_OK ? HttpOutcome::kComplete : HttpOutcome::kCut;
  }

 private:
  std::string extra_ca_file_;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeSystemHttpTransport(const std::string& extra_ca_file) {
  return std::make_unique<CurlTransport>(extra_ca_file);
}

}  // namespace tarnpro
