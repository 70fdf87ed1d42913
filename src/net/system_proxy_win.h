// The proxy that the user's Windows settings choose for a URL: automatic
// detection (WPAD) and a configuration script (PAC) first, then a proxy
// named in the settings, then WinHTTP's own machine setting.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <map>
#include <optional>
#include <string>

#include "base/win_handle.h"

namespace tarnpro {

// A WinHTTP session, connection or request.
using InternetHandle = WinOwned<HINTERNET, &WinHttpCloseHandle>;

struct WinProxyChoice {
  std::wstring proxy;   // WinHTTP proxy list
  std::wstring bypass;  // hosts reached directly ("" for none)
};

// "host:port" of the proxy for a URL of the scheme in a WinHTTP proxy list
// ("host:port", "http=host:port;https=host:port", entries apart by ";" or
// blanks): the first entry for that scheme or for all, with WinHTTP's port
// 80 when it names none; "" when the list has none for it.
std::string ProxyOfList(const std::wstring& list, bool secure);

class SystemProxyResolver {
 public:
  SystemProxyResolver();
  ~SystemProxyResolver();
  SystemProxyResolver(const SystemProxyResolver&) = delete;
  SystemProxyResolver& operator=(const SystemProxyResolver&) = delete;

  // The proxy for the URL, or nullopt to go direct. Answers are kept per
  // scheme and host for the run, since detection may take seconds.
  std::optional<WinProxyChoice> For(const std::wstring& url, const std::wstring& scheme_and_host);

 private:
  std::optional<WinProxyChoice> Resolve(const std::wstring& url);

  InternetHandle session_;  // for the detection and the script alone
  std::map<std::wstring, std::optional<WinProxyChoice>> known_;
};

}  // namespace tarnpro
