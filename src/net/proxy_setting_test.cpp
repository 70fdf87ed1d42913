/*
 * Feeds PROXY texts to ProxyFromSetting and compares all four fields of the result, so a login
 * left in the address or a stray password shows. The cases go from the settings that name no proxy
 * to plain addresses and then to logins with awkward characters.
 */
#include "net/proxy_setting.h"

#include <gtest/gtest.h>

namespace tarnpro {
namespace {

TEST(ProxySetting, EmptyIsTheSystemNenhumIsNoneAnythingElseNamesTheProxyAndItsLogin) {
  using Mode = HttpProxy::Mode;
  // Rows follow this field order; an empty string means the field must come out empty, not that it
  // goes unchecked.
  const struct {
    const char* setting;
    Mode mode;
    const char* address;
    const char* user;
    const char* password;
  } cases[] = {
      {"", Mode::kSystem, "", "", ""},
      {"nenhum", Mode::kDirect, "", "", ""},
      {"NENHUM", Mode::kDirect, "", "", ""},
      {"proxy.loja:3128", Mode::kNamed, "proxy.loja:3128", "", ""},
      {"http://proxy.loja:3128/", Mode::kNamed, "proxy.loja:3128", "", ""},
      {"10.0.0.1:8080", Mode::kNamed, "10.0.0.1:8080", "", ""},
      // The host alone goes to the proxy's address; the login stays apart.
      {"caixa:Segredo1@proxy.loja:3128", Mode::kNamed, "proxy.loja:3128", "caixa", "Segredo1"},
      {"http://caixa:x@10.0.0.1:8080/", Mode::kNamed, "10.0.0.1:8080", "caixa", "x"},
      // A password may hold ":" and "@"; the host follows the last "@".
      {"caixa:a:b@c@proxy.loja:3128", Mode::kNamed, "proxy.loja:3128", "caixa", "a:b@c"},
      {"LOJA\\caixa:p=1;2@proxy.loja:3128", Mode::kNamed, "proxy.loja:3128", "LOJA\\caixa",
       "p=1;2"},
      {"caixa@proxy.loja:3128", Mode::kNamed, "proxy.loja:3128", "caixa", ""},
      {"caixa:@proxy.loja:3128", Mode::kNamed, "proxy.loja:3128", "caixa", ""},
  };
  for (const auto& c : cases) {
    const HttpProxy proxy = ProxyFromSetting(c.setting);
    // EXPECT lets the loop go on after a mismatch, and the setting printed with it tells which row
    // failed.
    EXPECT_EQ(proxy.mode, c.mode) << c.setting;
    EXPECT_EQ(proxy.address, c.address) << c.setting;
    EXPECT_EQ(proxy.user, c.user) << c.setting;
    EXPECT_EQ(proxy.password, c.password) << c.setting;
  }
}

}  // namespace
}  // namespace tarnpro
