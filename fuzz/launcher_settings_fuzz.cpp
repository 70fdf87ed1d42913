// Section INICIALIZADOR from anywhere (values as another program may write
// them). Each setting is its default or comes from the file: numbers within
// their range, read only from a decimal text; SERVIDOR a host (and at most a
// folder of safe characters) from which the update URL is built without
// escaping and names that host; PROXY "", "nenhum"
// or a proxy host, which the transport takes as such; probe hosts without
// blanks or ";". Reading twice gives the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/ini_file.h"
#include "config/launcher_settings.h"
#include "config/settings_file.h"
#include "download/file_download.h"
#include "fuzz_check.h"
#include "net/http_transport.h"
#include "net/http_url.h"
#include "net/proxy_setting.h"
#include "net/request_url.h"

namespace {

using tarnpro::IniFile;
using tarnpro::LauncherSettings;

constexpr const char* kKeys[] = {"SERVIDOR",    "CHAVEPUBLICA",  "HOSTSPING",
                                 "TEMPOESPERA", "TAMANHOMAXIMO", "TEMPOMAXIMO",
                                 "TAXAMINIMA",  "JANELATAXA",    "PROXY"};

bool IsDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool HasBlankOrControl(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

// A number setting: its default, or a value within [1, the type's largest]
// that the file holds as a decimal text.
template <typename Number>
void CheckNumber(const IniFile& ini, const char* key, Number value, Number default_value) {
  if (value == default_value) return;
  FUZZ_CHECK(value >= 1 && value <= std::numeric_limits<Number>::max());
  const std::optional<std::string> text = ini.Read(tarnpro::kLauncherSection, key);
  FUZZ_CHECK(text && IsDecimal(*text));
}

// The authority of an absolute URL (between "//" and the path).
std::string_view Authority(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  const std::string_view rest = url.substr(start + 3);
  return rest.substr(0, rest.find('/'));
}

void CheckServer(const IniFile& ini, const LauncherSettings& settings,
                 const LauncherSettings& defaults) {
  if (settings.server != defaults.server) {
    FUZZ_CHECK(ini.Read(tarnpro::kLauncherSection, "SERVIDOR") == settings.server);
  }
  const std::string base = tarnpro::UpdateBaseUrl(settings.server);
  // Nothing to escape: the URL on the wire is the one built.
  FUZZ_CHECK(tarnpro::RequestUrl(base) == base);
  std::string scheme = base.substr(0, base.find("://"));
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  FUZZ_CHECK(scheme == "http" || scheme == "https");
  const std::string_view authority = Authority(base);
  FUZZ_CHECK(!authority.empty());
  FUZZ_CHECK(authority.find_first_of("@?#\\") == std::string_view::npos);
  // After the authority: "/downloads/", or a folder of safe characters
  // without ".." before it.
  FUZZ_CHECK(base.ends_with("/downloads/"));
  const std::size_t folder_start = base.find("://") + 3 + authority.size();
  const std::string folder = base.substr(folder_start, base.size() - folder_start - 11);
  FUZZ_CHECK(folder.empty() || folder.front() == '/');
  FUZZ_CHECK(folder.find("..") == std::string::npos);
  for (const char c : folder) {
    FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.' || c == '~' || c == '/');
  }
  // The host asked is the host written.
  const std::string host = tarnpro::UrlHost(base + "tarnpro/versao.txt");
  FUZZ_CHECK(!host.empty() && settings.server.find(host) != std::string::npos);
}

void CheckProxy(const IniFile& ini, const LauncherSettings& settings) {
  const tarnpro::HttpProxy proxy = tarnpro::ProxyFromSetting(settings.proxy);
  if (settings.proxy.empty()) {
    FUZZ_CHECK(proxy.mode == tarnpro::HttpProxy::Mode::kSystem);
    return;
  }
  const std::optional<std::string> written = ini.Read(tarnpro::kLauncherSection, "PROXY");
  FUZZ_CHECK(written && written->find(settings.proxy) != std::string::npos);
  if (proxy.mode == tarnpro::HttpProxy::Mode::kDirect) return;
  FUZZ_CHECK(proxy.mode == tarnpro::HttpProxy::Mode::kNamed);
  // A host the transport can name: no blank, no scheme, no path.
  FUZZ_CHECK(!proxy.address.empty() && !HasBlankOrControl(proxy.address));
  FUZZ_CHECK(proxy.address.find("://") == std::string::npos);
  FUZZ_CHECK(proxy.address.back() != '/');
  const std::string_view host_part =
      std::string_view(proxy.address).substr(proxy.address.rfind('@') + 1);
  FUZZ_CHECK(!host_part.empty() && host_part.find('/') == std::string_view::npos);
}

bool SameSettings(const LauncherSettings& a, const LauncherSettings& b) {
  return a.server == b.server && a.public_key == b.public_key && a.probe_hosts == b.probe_hosts &&
         a.http_timeout_ms == b.http_timeout_ms && a.max_download_bytes == b.max_download_bytes &&
         a.small_file_deadline_ms == b.small_file_deadline_ms &&
         a.min_bytes_per_second == b.min_bytes_per_second && a.rate_window_ms == b.rate_window_ms &&
         a.proxy == b.proxy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string text = "[INICIALIZADOR]\r\n";
  for (const char* key : kKeys) {
    if (!input.ConsumeBool()) continue;
    text += std::string(key) + "=" + input.ConsumeRandomLengthString(80) + "\r\n";
  }
  text += input.ConsumeRemainingBytesAsString();
  const IniFile ini = IniFile::FromText(text);

  const LauncherSettings defaults = tarnpro::DefaultLauncherSettings();
  const LauncherSettings settings = tarnpro::ReadLauncherSettings(ini);
  FUZZ_CHECK(SameSettings(settings, tarnpro::ReadLauncherSettings(ini)));

  CheckNumber(ini, "TEMPOESPERA", settings.http_timeout_ms, defaults.http_timeout_ms);
  CheckNumber(ini, "TAMANHOMAXIMO", settings.max_download_bytes, defaults.max_download_bytes);
  CheckNumber(ini, "TEMPOMAXIMO", settings.small_file_deadline_ms, settings.http_timeout_ms);
  CheckNumber(ini, "TAXAMINIMA", settings.min_bytes_per_second, defaults.min_bytes_per_second);
  CheckNumber(ini, "JANELATAXA", settings.rate_window_ms, defaults.rate_window_ms);
  CheckServer(ini, settings, defaults);
  CheckProxy(ini, settings);

  FUZZ_CHECK(!settings.probe_hosts.empty());
  if (settings.probe_hosts != defaults.probe_hosts) {
    FUZZ_CHECK(ini.Read(tarnpro::kLauncherSection, "HOSTSPING").has_value());
  }
  for (const std::string& host : settings.probe_hosts) {
    FUZZ_CHECK(!host.empty() && host.find(';') == std::string::npos);
    FUZZ_CHECK(static_cast<unsigned char>(host.front()) > 0x20 &&
               static_cast<unsigned char>(host.back()) > 0x20);
  }
  if (settings.public_key != defaults.public_key) {
    FUZZ_CHECK(ini.Read(tarnpro::kLauncherSection, "CHAVEPUBLICA") == settings.public_key);
  }
  return 0;
}
