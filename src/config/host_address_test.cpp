#include "config/host_address.h"

#include <gtest/gtest.h>

namespace tarnpro {
namespace {

TEST(HostAddress, ServerSettings) {
  const struct {
    const char* setting;
    bool usable;
  } cases[] = {
      {"atualizacao.quova.com.br", true},
      {"127.0.0.1:8080", true},
      {"h", true},
      {"upd_1.loja-sul.example:65535", true},
      {"http://upd.example", true},
      {"HTTPS://upd.example:8443/", true},
      {"[::1]:8443", true},
      {"https://[fe80::1]", true},
      // A folder on the server, as earlier builds took it.
      {"upd.example/sub", true},
      {"127.0.0.1:8080/espelho/tarn-pro_2.0~x/", true},
      {"http://upd.example:8080/a/b", true},
      {"HTTPS://[::1]:8443/Tarn", true},
      {"upd.example/../x", false},
      {"upd.example/a..b", false},
      {"upd.example/a b", false},
      {"upd.example/a%2e", false},
      {"upd.example/a@b", false},
      {"upd.example/a?b", false},
      {"upd.example/a#b", false},
      {"upd.example/a\\b", false},
      {"upd.example/a:b", false},
      {"upd.example/a;b", false},
      {"upd.example/pasta\xC3\xA7", false},
      {"/sub", false},
      {"http:///sub", false},
      {"user@upd.example/sub", false},
      {"", false},
      {"upd.example:0", false},
      {"upd.example:65536", false},
      {"upd.example:", false},
      {"upd.example:80a", false},
      {"upd example", false},
      {"user@upd.example", false},
      {"upd.example?x", false},
      {"upd.example#x", false},
      {"ftp://upd.example", false},
      {"http://", false},
      {"..", false},
      {"-upd.example", false},
      {"upd..example", false},
      {"[::1", false},
      {"[]:80", false},
      {"[::1]x", false},
      {"upd.example\\x", false},
      {"atualiza\xC3\xA7\xC3\xA3o.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUsableServer(c.setting), c.usable) << c.setting;
}

TEST(HostAddress, ProxySettings) {
  const struct {
    const char* setting;
    bool usable;
  } cases[] = {
      {"nenhum", true},
      {"NENHUM", true},
      {"proxy.loja:3128", true},
      {"http://proxy.loja:3128/", true},
      {"user:p%40ss@proxy.loja:3128", true},
      {"http://user:s\xC3\xA9nha@10.0.0.1:8080", true},
      {"[::1]:3128", true},
      {"nenhum x", false},
      {"http://", false},
      {"///", false},
      // The login is whatever comes before the last "@", taken as written.
      {"caixa:Sen ha@proxy.loja:3128", true},
      {"caixa:a@b#c?d/e%41@proxy.loja:3128", true},
      {"caixa:@proxy.loja:3128", true},
      {"@proxy.loja:3128", false},
      {":senha@proxy.loja:3128", false},
      {"caixa:se\tnha@proxy.loja:3128", false},
      {"caixa:se\x7Fnha@proxy.loja:3128", false},
      {"caixa:senha@proxy.loja:3128@", false},
      {"caixa:senha@proxy loja:3128", false},
      {"https://proxy.loja:3128", false},
      {"proxy loja:3128", false},
      {"proxy.loja:3128/path", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUsableProxy(c.setting), c.usable) << c.setting;
}

}  // namespace
}  // namespace tarnpro
