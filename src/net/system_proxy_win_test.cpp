#include "net/system_proxy_win.h"

#include <gtest/gtest.h>

namespace tarnpro {
namespace {

// The proxy the reachability check tries, read from the lists the Windows
// settings and WinHTTP give.
TEST(ProxyOfList, TheFirstEntryForTheSchemeOrForAll) {
  const struct {
    const wchar_t* list;
    bool secure;
    const char* proxy;
  } cases[] = {
      {L"proxy.loja:3128", false, "proxy.loja:3128"},
      {L"proxy.loja:3128", true, "proxy.loja:3128"},
      {L"proxy.loja", false, "proxy.loja:80"},
      {L"http://proxy.loja:8080/", false, "proxy.loja:8080"},
      {L"http=a.loja:1;https=b.loja:2", false, "a.loja:1"},
      {L"http=a.loja:1;https=b.loja:2", true, "b.loja:2"},
      {L"HTTPS=b.loja:2 a.loja:3", false, "a.loja:3"},
      {L"ftp=c.loja:21", false, ""},
      {L"[::1]:3128", false, "[::1]:3128"},
      {L"[::1]", false, "[::1]:80"},
      {L"", false, ""},
      {L" ; ", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProxyOfList(c.list, c.secure), c.proxy) << c.proxy;
}

}  // namespace
}  // namespace tarnpro
