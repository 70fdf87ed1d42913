/*
 * Cuts the PROXY text into mode, address and login, without checking host or port.
 */
#include "net/proxy_setting.h"

#include "base/ascii_text.h"

namespace tarnpro {

HttpProxy ProxyFromSetting(const std::string& setting) {
  HttpProxy proxy;
  if (setting.empty()) {
    proxy.mode = HttpProxy::Mode::kSystem;
    return proxy;
  }
  const std::string lower = AsciiLowered(setting);
  if (lower == "nenhum") return proxy;
  std::string address = setting;
  // The prefix is found in the lowered copy but erased from the original, so user and password
  // keep their case.
  if (lower.rfind("http://", 0) == 0) address.erase(0, 7);
  while (!address.empty() && address.back() == '/') address.pop_back();
  proxy.mode = HttpProxy::Mode::kNamed;
  const auto at = address.rfind('@');
  if (at != std::string::npos) {
    const std::string login = address.substr(0, at);
    address.erase(0, at + 1);
    const auto colon = login.find(':');
    // Without a colon this takes the whole login as the user.
    proxy.user = login.substr(0, colon);
    if (colon != std::string::npos) proxy.password = login.substr(colon + 1);
  }
  proxy.address = address;
  return proxy;
}

}  // namespace tarnpro
