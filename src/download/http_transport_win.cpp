// WinHTTP behind the HTTP transport.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "download/http_transport.h"
#include "download/request_url.h"

namespace tarnpro {

namespace {

// HINTERNET is a void pointer, so unique_ptr<void> can own one given this deleter. unique_ptr
// skips the deleter for a null handle, so a failed open needs no special case.
struct InternetDeleter {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetDeleter>;

// Measures first, then converts into a string of exactly that size. The input length is passed
// explicitly, so neither call counts or writes a terminator. Empty text returns early because the
// API rejects a length of 0.
std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8FromWide(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

// The raw response head, CR LF separated, ending with an empty line.
std::string RawHead(HINTERNET request) {
  DWORD size = 0;
  // This call has no buffer and is expected to fail: ERROR_INSUFFICIENT_BUFFER is the one result
  // that leaves the needed size in size. Anything else yields an empty head, which parses to
  // status 0.
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  // size counts bytes while the string counts wchar_t, so 400 bytes become 200 characters plus one
  // spare.
  std::wstring wide(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           wide.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  // On success size no longer includes the terminator, so this trims it along with the spare
  // character.
  wide.resize(size / sizeof(wchar_t));
  return Utf8FromWide(wide);
}

// Holds no state between calls: each Get opens its own session, connection and request, and their
// owners close them on every return or exception.
class WinHttpTransport final : public HttpTransport {
 public:
  HttpOutcome Get(const std::string& url, int timeout_ms, HttpReceiver& receiver) override {
    const std::wstring wide_url = WideFromUtf8(RequestUrl(url));
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 with a null pointer makes WinHttpCrackUrl point into wide_url instead of
    // copying. wide_url must therefore outlive parts, and the pieces are not terminated, hence the
    // copies by length below.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    // Every early exit reports OnConnected(false) first, so the receiver gets that call even when
    // no connection was tried.
    if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTP) {
      receiver.OnConnected(false);
      return HttpOutcome::kNoResponse;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra info starts at the question mark: "/a" and "?x=1" join to "/a?x=1".
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    // Flags of 0 make the session synchronous, so the calls below block. The three handles are
    // declared parent first and thus close in reverse: request, connection, session.
    InternetHandle session(WinHttpOpen(L"TarnPro", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
      receiver.OnConnected(false);
      return HttpOutcome::kNoResponse;
    }
    WinHttpSetTimeouts(session.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    InternetHandle request;
    // A failed connect leaves request empty, so one check covers both failures.
    if (connection) {
      request.reset(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       WINHTTP_FLAG_ESCAPE_DISABLE));
    }
    if (!request) {
      receiver.OnConnected(false);
      return HttpOutcome::kNoResponse;
    }
    // Without the redirect flag WinHTTP would follow a 302 itself and the caller would never see
    // its Location.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
    WinHttpSetTimeouts(request.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    // The wait for the response head has an option of its own, apart from the four timeouts set
    // above.
    DWORD receive_timeout = static_cast<DWORD>(timeout_ms);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive_timeout,
                     sizeof(receive_timeout));

    // The length of -1 lets WinHTTP measure the terminated header string itself.
    const bool sent =
        WinHttpSendRequest(request.get(), L"Connection: close\r\n", static_cast<DWORD>(-1L),
                           WINHTTP_NO_REQUEST_DATA, 0, 0, 0) != FALSE;
    receiver.OnConnected(sent);
    if (!sent || !WinHttpReceiveResponse(request.get(), nullptr)) return HttpOutcome::kNoResponse;
    const HttpResponseHead head = ParseHttpResponseHead(RawHead(request.get()));
    receiver.OnHead(head);
    if (!receiver.InTime()) return HttpOutcome::kCut;

    std::vector<char> buffer(kHttpReceiveBuffer);
    // Counts only bytes that belong to the body, so it never exceeds an announced length.
    std::int64_t received = 0;
    for (;;) {
      DWORD available = 0;
      // Blocks until data arrives; success with 0 bytes available means the response has ended.
      if (!WinHttpQueryDataAvailable(request.get(), &available)) return HttpOutcome::kCut;
      if (available == 0) break;
      // With 100000 bytes available, this pass reads at most 65536 and later passes fetch the
      // rest.
      const DWORD wanted =
          available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
      DWORD got = 0;
      if (!WinHttpReadData(request.get(), buffer.data(), wanted, &got)) return HttpOutcome::kCut;
      if (got == 0) break;
      // Bytes beyond the announced length are not part of the body (WinHTTP
      // may pass them on when they arrive together with the last ones).
      std::int64_t take = got;
      // With 1000 bytes announced and 900 received, a read of 300 passes on only 100. An announced
      // length of 0 gives 0, and OnBody is not called.
      if (head.content_length) take = std::min(take, *head.content_length - received);
      if (take > 0) {
        received += take;
        if (!receiver.OnBody(buffer.data(), static_cast<std::size_t>(take))) {
          return HttpOutcome::kAborted;
        }
      }
      // Checked before InTime, so a body that has just become complete is not reported as cut. It
      // also avoids waiting for the server to close.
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
};

}  // namespace

std::unique_ptr<HttpTransport> MakeSystemHttpTransport() {
  return std::make_unique<WinHttpTransport>();
}

}  // namespace tarnpro
