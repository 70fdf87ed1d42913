// WinHTTP behind the HTTP transport.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fs_utf8.h"
#include "base/wide_text_win.h"
#include "base/win_handle.h"
#include "net/http_transport.h"
#include "net/http_url.h"
#include "net/proxy_login.h"
#include "net/request_url.h"
#include "net/secure_channel.h"
#include "net/system_proxy_win.h"
#include "net/winhttp_async_win.h"

namespace tarnpro {

namespace {

// The raw response head, CR LF separated, ending with an empty line.
std::string RawHead(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring wide(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           wide.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  wide.resize(size / sizeof(wchar_t));
  return Utf8FromWide(wide);
}

// WinHTTP reports the certificate's faults as flags of a status callback
// (Windows) or as a specific error of the send (Wine); both are read.
CertificateProblem ProblemOfFlags(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return CertificateProblem::kExpired;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return CertificateProblem::kWrongName;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return CertificateProblem::kUntrustedIssuer;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return CertificateProblem::kRevoked;
  return CertificateProblem::kOther;
}

std::optional<CertificateProblem> ProblemOfError(DWORD error, DWORD flags) {
  switch (error) {
    case ERROR_WINHTTP_SECURE_FAILURE:
      return ProblemOfFlags(flags);
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return CertificateProblem::kExpired;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return CertificateProblem::kWrongName;
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return CertificateProblem::kUntrustedIssuer;
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return CertificateProblem::kRevoked;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return CertificateProblem::kOther;
    default:
      return std::nullopt;
  }
}

// WinHTTP's own words for one of its error codes (FormatMessage knows them
// from winhttp.dll, not from the system), else the system's.
std::string WinHttpErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const LocalMemory<wchar_t*> text(buffer);
  if (length == 0 || !text) return SystemErrorText(static_cast<int>(code));
  std::wstring wide(text.get(), length);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                           wide.back() == L'.')) {
    wide.pop_back();
  }
  return Utf8FromWide(wide) + " (" + std::to_string(code) + ")";
}

// WinHTTP's codes, and the socket's that some WinHTTP builds (Wine's) pass on.
HttpFailure FailureOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return HttpFailure::kRefused;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case WSAHOST_NOT_FOUND:
      return HttpFailure::kNameNotResolved;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return HttpFailure::kTimedOut;
    default:
      return HttpFailure::kOther;
  }
}

// The login schemes WinHTTP can answer a proxy with, strongest first.
struct LoginScheme {
  DWORD flag;
  const char* name;
  bool own_login;  // may use the logged-on user's credentials
};
constexpr LoginScheme kLoginSchemes[] = {
    {WINHTTP_AUTH_SCHEME_NEGOTIATE, "Negotiate", true},
    {WINHTTP_AUTH_SCHEME_NTLM, "NTLM", true},
    {WINHTTP_AUTH_SCHEME_DIGEST, "Digest", false},
    {WINHTTP_AUTH_SCHEME_BASIC, "Basic", false},
};

// The handles of one GET, closed request first.
struct OpenRequest {
  InternetHandle session;
  InternetHandle connection;
  AsyncRequest request;
  bool secure = false;
  // The proxy list the session goes through ("" when direct).
  std::wstring proxy;
};

// A wait that the receiver's time ended is reported as WinHTTP's own
// time-out.
constexpr DWORD kTooLateError = ERROR_WINHTTP_TIMEOUT;

class WinHttpTransport final : public HttpTransport {
 public:
  std::string SystemProxyFor(const std::string& url) override {
    const std::wstring wide_url = WideFromUtf8(RequestUrl(url));
    const bool secure = IsHttpsUrl(url);
    const std::optional<WinProxyChoice> choice = system_proxy_.For(
        wide_url, WideFromUtf8(std::string(secure ? "https://" : "http://") + UrlHost(url)));
    return choice ? ProxyOfList(choice->proxy, secure) : "";
  }

  HttpOutcome Send(const HttpRequest& http_request, HttpReceiver& receiver) override {
    OpenRequest open;
    if (!Open(http_request, open)) {
      const DWORD error = GetLastError();
      receiver.OnConnected(false);
      receiver.OnNoResponse(HttpFailure::kOther, WinHttpErrorText(error));
      return HttpOutcome::kNoResponse;
    }
    // Every wait, from the connection to the body's last byte, ends when
    // the receiver's time does.
    const InTimeQuestion in_time = [&receiver] { return receiver.InTime(); };
    const std::optional<HttpResponseHead> head = ReceiveHead(http_request, open, receiver, in_time);
    if (!head) return HttpOutcome::kNoResponse;
    receiver.OnHead(*head);
    if (!receiver.InTime()) return HttpOutcome::kCut;
    return ReceiveBody(open.request, *head, receiver, in_time);
  }

 private:
  // Opens the session (with its proxy), the connection and the request for
  // the URL. False when the URL is no http(s) one or WinHTTP refuses.
  bool Open(const HttpRequest& http_request, OpenRequest& open) {
    const int timeout_ms = http_request.timeout_ms;
    const std::wstring wide_url = WideFromUtf8(RequestUrl(http_request.url));
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
      return false;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    open.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    // The proxy is chosen before the session opens: WinHTTP takes it there
    // on every system (a per-request proxy is not honoured by all).
    std::optional<WinProxyChoice> proxy;
    if (http_request.proxy.mode == HttpProxy::Mode::kNamed) {
      proxy = WinProxyChoice{WideFromUtf8(http_request.proxy.address), L""};
    } else if (http_request.proxy.mode == HttpProxy::Mode::kSystem) {
      proxy =
          system_proxy_.For(wide_url, std::wstring(open.secure ? L"https://" : L"http://") + host);
    }
    if (proxy) open.proxy = proxy->proxy;
    const std::wstring agent = WideFromUtf8(user_agent());
    // Asynchronous, so that the receiver's time, not WinHTTP's waits, ends
    // a request (AsyncRequest).
    open.session.reset(WinHttpOpen(
        agent.c_str(), proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        proxy ? proxy->proxy.c_str() : WINHTTP_NO_PROXY_NAME,
        proxy && !proxy->bypass.empty() ? proxy->bypass.c_str() : WINHTTP_NO_PROXY_BYPASS,
        WINHTTP_FLAG_ASYNC));
    if (!open.session) return false;
    WinHttpSetTimeouts(open.session.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    open.connection.reset(WinHttpConnect(open.session.get(), host.c_str(), parts.nPort, 0));
    if (!open.connection) return false;
    InternetHandle request(
        WinHttpOpenRequest(open.connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           WINHTTP_FLAG_ESCAPE_DISABLE | (open.secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!request) return false;
    // A proxy's NTLM and Negotiate logins take several answers on one
    // connection; the session, and with it the connection, ends with the GET.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | (proxy ? 0 : WINHTTP_DISABLE_KEEP_ALIVE);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
    WinHttpSetTimeouts(request.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    DWORD receive_timeout = static_cast<DWORD>(timeout_ms);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive_timeout,
                     sizeof(receive_timeout));
    return open.request.Attach(std::move(request), kHttpReceiveBuffer);
  }

  // Sends the request and reads the response head; nullopt without one,
  // after telling the receiver why when the secure channel was refused. A
  // proxy's 407 is answered with the login of the request's proxy (or the
  // user's own) and the request sent again; a proxy that still refuses ends
  // the request without a head.
  static std::optional<HttpResponseHead> ReceiveHead(const HttpRequest& http_request,
                                                     OpenRequest& open, HttpReceiver& receiver,
                                                     const InTimeQuestion& in_time) {
    // The server closes when it has answered; through a proxy the connection
    // must stay for the proxy's login.
    std::wstring headers = open.proxy.empty() ? L"Connection: close\r\n" : L"";
    for (const auto& [name, value] : http_request.headers) {
      headers += WideFromUtf8(name + ": " + value) + L"\r\n";
    }
    DWORD schemes_tried = 0;
    ProxyLoginAnswer answer = ProxyLoginAnswer::kNone;
    for (bool first_send = true;; first_send = false) {
      const AsyncResult sent = open.request.Send(headers, in_time);
      if (first_send) receiver.OnConnected(sent.done());
      AsyncResult received = sent;
      if (sent.done()) received = open.request.ReceiveResponse(in_time);
      if (received.done()) {
        HttpResponseHead head = ParseHttpResponseHead(RawHead(open.request.get()));
        if (head.status != 407) return head;
        // Only a proxy the request goes through is answered: a server that
        // plays one never gets a login, least of all the user's own.
        if (!open.proxy.empty() &&
            AnswerProxyLogin(http_request.proxy, open, schemes_tried, answer)) {
          continue;
        }
        LogProxyLoginRefused(Utf8FromWide(open.proxy), OfferedSchemes(open.request.get()), answer);
        return std::nullopt;
      }
      const DWORD error =
          received.end == AsyncResult::End::kTooLate ? kTooLateError : received.error;
      if (const auto problem = ProblemOfError(error, open.request.secure_failure())) {
        std::string reason = CertificateProblemText(*problem);
        // The code tells support what Windows did not like.
        if (*problem == CertificateProblem::kOther) {
          reason += " (erro " + std::to_string(error) + ")";
        }
        receiver.OnSecureChannelRefused(UrlHost(http_request.url), reason);
      } else {
        receiver.OnNoResponse(FailureOf(error), WinHttpErrorText(error));
      }
      return std::nullopt;
    }
  }

  static DWORD OfferedSchemeFlags(HINTERNET request) {
    DWORD supported = 0;
    DWORD first = 0;
    DWORD target = 0;
    if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target) ||
        target != WINHTTP_AUTH_TARGET_PROXY) {
      return 0;
    }
    return supported;
  }

  static std::vector<std::string> OfferedSchemes(HINTERNET request) {
    const DWORD offered = OfferedSchemeFlags(request);
    std::vector<std::string> names;
    for (const LoginScheme& scheme : kLoginSchemes) {
      if (offered & scheme.flag) names.emplace_back(scheme.name);
    }
    return names;
  }

  // Sets the login for the next send after a 407: the strongest scheme the
  // proxy offers and none tried yet, with the user and password of the
  // proxy setting or, without them, the user's own login where the scheme
  // takes it (WinHTTP's automatic logon). False when nothing is left to try.
  static bool AnswerProxyLogin(const HttpProxy& proxy, OpenRequest& open, DWORD& schemes_tried,
                               ProxyLoginAnswer& answer) {
    HINTERNET request = open.request.get();
    const DWORD offered = OfferedSchemeFlags(request);
    const bool own_login = proxy.user.empty();
    for (const LoginScheme& scheme : kLoginSchemes) {
      if (!(offered & scheme.flag) || (schemes_tried & scheme.flag)) continue;
      if (own_login && !scheme.own_login) continue;
      schemes_tried |= scheme.flag;
      if (own_login) {
        // Only now, for the proxy's challenge: the user's own login is never
        // offered to a server that did not ask through a proxy.
        DWORD policy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
        WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof(policy));
        answer = ProxyLoginAnswer::kOwnLogin;
        return WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme.flag, nullptr,
                                     nullptr, nullptr) != FALSE;
      }
      const std::wstring user = WideFromUtf8(proxy.user);
      const std::wstring password = WideFromUtf8(proxy.password);
      answer = ProxyLoginAnswer::kSettingUser;
      return WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme.flag, user.c_str(),
                                   password.c_str(), nullptr) != FALSE;
    }
    return false;
  }

  // Reads the body into the receiver up to its announced length or its end.
  static HttpOutcome ReceiveBody(AsyncRequest& request, const HttpResponseHead& head,
                                 HttpReceiver& receiver, const InTimeQuestion& in_time) {
    std::int64_t received = 0;
    for (;;) {
      const AsyncResult available = request.QueryDataAvailable(in_time);
      if (!available.done()) return HttpOutcome::kCut;
      if (available.bytes == 0) break;
      const AsyncResult read = request.Read(available.bytes, in_time);
      if (!read.done()) return HttpOutcome::kCut;
      const DWORD got = read.bytes;
      if (got == 0) break;
      // Bytes beyond the announced length are not part of the body (WinHTTP
      // may pass them on when they arrive together with the last ones).
      std::int64_t take = got;
      if (head.content_length) take = std::min(take, *head.content_length - received);
      if (take > 0) {
        received += take;
        if (!receiver.OnBody(request.data(), static_cast<std::size_t>(take))) {
          return HttpOutcome::kAborted;
        }
      }
      if (head.content_length && received == *head.content_length) break;
      // A server that drips keeps every read short: its time is asked here
      // too, between reads.
      if (!receiver.InTime()) return HttpOutcome::kCut;
    }
    // WinHTTP ends quietly when the connection closes early; judge the
    // length here.
    if (head.content_length && received < *head.content_length) return HttpOutcome::kCut;
    return HttpOutcome::kComplete;
  }

  SystemProxyResolver system_proxy_;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeSystemHttpTransport(const std::string&) {
  return std::make_unique<WinHttpTransport>();
}

}  // namespace tarnpro
