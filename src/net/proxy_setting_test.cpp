#include "net/proxy_setting.h"

#include <gtest/gtest.h>

namespace tarnpro {
namespace {

TEST(ProxySetting, EmptyIsTheSystemNenhumIsNoneAnythingElseNamesTheProxy) {
  using Mode = HttpProxy::Mode;
  const struct {
    const char* setting;
    Mode mode;
    const char* address;
  } cases[] = {
      {"", Mode::kSystem, ""},
      {"nenhum", Mode::kDirect, ""},
      {"NENHUM", Mode::kDirect, ""},
      {"proxy.loja:3128", Mode::kNamed, "proxy.loja:3128"},
      {"http://proxy.loja:3128/", Mode::kNamed, "proxy.loja:3128"},
      {"10.0.0.1:8080", Mode::kNamed, "10.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    const HttpProxy proxy = ProxyFromSetting(c.setting);
    EXPECT_EQ(proxy.mode, c.mode) << c.setting;
    EXPECT_EQ(proxy.address, c.address) << c.setting;
  }
}

}  // namespace
}  // namespace tarnpro
