#include "net/system_proxy_win.h"

#include "base/ascii_text.h"
#include "base/wide_text_win.h"
#include "net/proxy_login.h"

namespace tarnpro {

namespace {

// Takes a string that WinHTTP allocated with GlobalAlloc.
std::wstring TakeGlobalString(LPWSTR text) {
  if (text == nullptr) return {};
  std::wstring copy(text);
  GlobalFree(text);
  return copy;
}

std::optional<WinProxyChoice> NamedOnly(DWORD access_type, LPWSTR proxy, LPWSTR bypass) {
  // Both strings are taken before the access type is looked at, so they are freed when the answer
  // is nullopt too.
  WinProxyChoice choice{TakeGlobalString(proxy), TakeGlobalString(bypass)};
  if (access_type != WINHTTP_ACCESS_TYPE_NAMED_PROXY || choice.proxy.empty()) return std::nullopt;
  return choice;
}

}  // namespace

std::string ProxyOfList(const std::wstring& list, bool secure) {
  const std::string text = Utf8FromWide(list);
  const std::string wanted = secure ? "https=" : "http=";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find_first_of("; ", start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    start = end + 1;
    if (const auto equals = entry.find('='); equals != std::string::npos) {
      if (AsciiLowered(entry.substr(0, equals + 1)) != wanted) continue;
      entry.erase(0, equals + 1);
    }
    entry = ProxyHostAndPort(entry);
    if (entry.empty()) continue;
    const auto colon = entry.rfind(':');
    if (colon == std::string::npos || entry.find(']', colon) != std::string::npos) entry += ":80";
    return entry;
  }
  return "";
}

SystemProxyResolver::SystemProxyResolver()
    : session_(WinHttpOpen(L"TarnPro", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0)) {}

SystemProxyResolver::~SystemProxyResolver() = default;

std::optional<WinProxyChoice> SystemProxyResolver::For(const std::wstring& url,
                                                       const std::wstring& scheme_and_host) {
  const auto known = known_.find(scheme_and_host);
  if (known != known_.end()) return known->second;
  auto choice = Resolve(url);
  // A nullopt is stored as well, so a host reached directly is not detected again. The first URL
  // asked for under a key decides for the later ones.
  known_.emplace(scheme_and_host, choice);
  return choice;
}

std::optional<WinProxyChoice> SystemProxyResolver::Resolve(const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  const bool have_user = WinHttpGetIEProxyConfigForCurrentUser(&user) != FALSE;
  // The three strings are taken before any return below, because WinHTTP leaves freeing them to
  // the caller.
  const std::wstring script = have_user ? TakeGlobalString(user.lpszAutoConfigUrl) : L"";
  const std::wstring proxy = have_user ? TakeGlobalString(user.lpszProxy) : L"";
  const std::wstring bypass = have_user ? TakeGlobalString(user.lpszProxyBypass) : L"";

  if (have_user && (user.fAutoDetect || !script.empty())) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.fAutoLogonIfChallenged = TRUE;
    if (user.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!script.empty()) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = script.c_str();
    }
    WINHTTP_PROXY_INFO info{};
    if (session_ != nullptr &&
        WinHttpGetProxyForUrl(session_.get(), url.c_str(), &options, &info)) {
      // An answer here is final even when it is nullopt: a script that says to go direct must not
      // fall through to the manual proxy.
      return NamedOnly(info.dwAccessType, info.lpszProxy, info.lpszProxyBypass);
    }
    // No script found or it failed: the manual settings still hold.
  }
  if (!proxy.empty()) return WinProxyChoice{proxy, bypass};

  WINHTTP_PROXY_INFO machine{};
  if (WinHttpGetDefaultProxyConfiguration(&machine)) {
    return NamedOnly(machine.dwAccessType, machine.lpszProxy, machine.lpszProxyBypass);
  }
  return std::nullopt;
}

}  // namespace tarnpro
