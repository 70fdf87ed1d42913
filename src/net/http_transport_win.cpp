// WinHTTP behind the HTTP transport.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/wide_text_win.h"
#include "net/http_transport.h"
#include "net/http_url.h"
#include "net/request_url.h"
#include "net/secure_channel.h"
#include "net/system_proxy_win.h"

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

void CALLBACK OnSecureFailure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                              DWORD length) {
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || context == 0 || information == nullptr ||
      length < sizeof(DWORD)) {
    return;
  }
  *reinterpret_cast<DWORD*>(context) = *static_cast<const DWORD*>(information);
}

// The handles of one GET, closed request first.
struct OpenRequest {
  InternetHandle session;
  InternetHandle connection;
  InternetHandle request;
  bool secure = false;
  // Set by the status callback while the request is sent; its address is
  // the callback's context, so the request stays where it was opened.
  DWORD secure_failure = 0;
};

class WinHttpTransport final : public HttpTransport {
 public:
  HttpOutcome Send(const HttpRequest& http_request, HttpReceiver& receiver) override {
    OpenRequest open;
    if (!Open(http_request, open)) {
      receiver.OnConnected(false);
      return HttpOutcome::kNoResponse;
    }
    const std::optional<HttpResponseHead> head = ReceiveHead(http_request, open, receiver);
    if (!head) return HttpOutcome::kNoResponse;
    receiver.OnHead(*head);
    if (!receiver.InTime()) return HttpOutcome::kCut;
    return ReceiveBody(open.request.get(), *head, receiver);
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
    const std::wstring agent = WideFromUtf8(user_agent());
    open.session.reset(WinHttpOpen(
        agent.c_str(), proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        proxy ? proxy->proxy.c_str() : WINHTTP_NO_PROXY_NAME,
        proxy && !proxy->bypass.empty() ? proxy->bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, 0));
    if (!open.session) return false;
    WinHttpSetTimeouts(open.session.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    open.connection.reset(WinHttpConnect(open.session.get(), host.c_str(), parts.nPort, 0));
    if (!open.connection) return false;
    open.request.reset(
        WinHttpOpenRequest(open.connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           WINHTTP_FLAG_ESCAPE_DISABLE | (open.secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!open.request) return false;
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(open.request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features,
                     sizeof(features));
    WinHttpSetTimeouts(open.request.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    DWORD receive_timeout = static_cast<DWORD>(timeout_ms);
    WinHttpSetOption(open.request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive_timeout,
                     sizeof(receive_timeout));
    if (open.secure) {
      WinHttpSetStatusCallback(open.request.get(), &OnSecureFailure,
                               WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
    }
    return true;
  }

  // Sends the request and reads the response head; nullopt without one,
  // after telling the receiver why when the secure channel was refused.
  static std::optional<HttpResponseHead> ReceiveHead(const HttpRequest& http_request,
                                                     OpenRequest& open, HttpReceiver& receiver) {
    std::wstring headers = L"Connection: close\r\n";
    for (const auto& [name, value] : http_request.headers) {
      headers += WideFromUtf8(name + ": " + value) + L"\r\n";
    }
    const bool sent =
        WinHttpSendRequest(open.request.get(), headers.c_str(), static_cast<DWORD>(-1L),
                           WINHTTP_NO_REQUEST_DATA, 0, 0,
                           reinterpret_cast<DWORD_PTR>(&open.secure_failure)) != FALSE;
    const DWORD send_error = sent ? 0 : GetLastError();
    receiver.OnConnected(sent);
    if (sent && WinHttpReceiveResponse(open.request.get(), nullptr)) {
      return ParseHttpResponseHead(RawHead(open.request.get()));
    }
    const DWORD error = sent ? GetLastError() : send_error;
    if (const auto problem = ProblemOfError(error, open.secure_failure)) {
      std::string reason = CertificateProblemText(*problem);
      // The code tells support what Windows did not like.
      if (*problem == CertificateProblem::kOther) {
        reason += " (erro " + std::to_string(error) + ")";
      }
      receiver.OnSecureChannelRefused(UrlHost(http_request.url), reason);
    }
    return std::nullopt;
  }

  // Reads the body into the receiver up to its announced length or its end.
  static HttpOutcome ReceiveBody(HINTERNET request, const HttpResponseHead& head,
                                 HttpReceiver& receiver) {
    std::vector<char> buffer(kHttpReceiveBuffer);
    std::int64_t received = 0;
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) return HttpOutcome::kCut;
      if (available == 0) break;
      const DWORD wanted =
          available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
      DWORD got = 0;
      if (!WinHttpReadData(request, buffer.data(), wanted, &got)) return HttpOutcome::kCut;
      if (got == 0) break;
      // Bytes beyond the announced length are not part of the body (WinHTTP
      // may pass them on when they arrive together with the last ones).
      std::int64_t take = got;
      if (head.content_length) take = std::min(take, *head.content_length - received);
      if (take > 0) {
        received += take;
        if (!receiver.OnBody(buffer.data(), static_cast<std::size_t>(take))) {
          return HttpOutcome::kAborted;
        }
      }
      if (head.content_length && received == *head.content_length) break;
      // Each read waits for data on its own; a server that drips is caught
      // here, between reads.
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
