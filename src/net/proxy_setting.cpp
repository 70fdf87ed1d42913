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
  if (lower.rfind("http://", 0) == 0) address.erase(0, 7);
  while (!address.empty() && address.back() == '/') address.pop_back();
  proxy.mode = HttpProxy::Mode::kNamed;
  proxy.address = address;
  return proxy;
}

}  // namespace tarnpro
