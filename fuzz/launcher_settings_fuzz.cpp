// Section INICIALIZADOR from anywhere (values as another program may write
// them). Each setting is its default or comes from the file: numbers within
// their range, read only from a decimal text; SERVIDOR a host (and at most a
// folder of safe characters) from which the update URL is built without
// escaping and names that host; PROXY "", "nenhum"
// or a proxy host, which the transport takes as such; probe hosts without
// blanks or ";"; RELEASEASSINADO set exactly for "S"; CANAL the default or
// the word written. Every setting of the table is generated and compared.
// Reading twice gives the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/ascii_text.h"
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

using tarnpro::LauncherSettingRow;
using tarnpro::SettingForm;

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

const LauncherSettingRow& RowOf(std::string_view key) {
  for (const LauncherSettingRow& row : tarnpro::LauncherSettingRows()) {
    if (row.key == key) return row;
  }
  __builtin_trap();
}

// A number setting: its default (or the value in force of the row its
// default comes from), or a value within the row's range that the file holds
// as a decimal text.
void CheckNumber(const IniFile& ini, const LauncherSettingRow& row,
                 const LauncherSettings& settings, const LauncherSettings& defaults) {
  const std::string value = tarnpro::SettingValueText(row, settings);
  const std::string fallback = row.default_from
                                   ? tarnpro::SettingValueText(RowOf(row.default_from), settings)
                                   : tarnpro::SettingValueText(row, defaults);
  if (value == fallback) return;
  const std::int64_t number = std::stoll(value);
  FUZZ_CHECK(number >= row.range.low && number <= row.range.high);
  const std::optional<std::string> text = ini.Read(row.section, row.key);
  FUZZ_CHECK(text && IsDecimal(*text) && std::stoll(*text) == number);
}

// RELEASEASSINADO-like flags: set exactly when the file says "S"; words
// (CANAL): the default or the written word, blanks around it dropped.
void CheckFlagOrWord(const IniFile& ini, const LauncherSettingRow& row,
                     const LauncherSettings& settings, const LauncherSettings& defaults) {
  const std::optional<std::string> text = ini.Read(row.section, row.key);
  const std::string value = tarnpro::SettingValueText(row, settings);
  if (row.form == SettingForm::kExactlyS) {
    FUZZ_CHECK(value == ((text && *text == "S") ? "1" : "0"));
    return;
  }
  if (value == tarnpro::SettingValueText(row, defaults)) return;
  FUZZ_CHECK(text && tarnpro::TrimBlanks(*text) == value);
  FUZZ_CHECK(!value.empty() && !HasBlankOrControl(value));
  for (const char c : value) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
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
  for (const LauncherSettingRow& row : tarnpro::LauncherSettingRows()) {
    if (tarnpro::SettingValueText(row, a) != tarnpro::SettingValueText(row, b)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string text = "[INICIALIZADOR]\r\n";
  for (const LauncherSettingRow& row : tarnpro::LauncherSettingRows()) {
    if (!input.ConsumeBool()) continue;
    text += std::string(row.key) + "=" + input.ConsumeRandomLengthString(80) + "\r\n";
  }
  text += input.ConsumeRemainingBytesAsString();
  const IniFile ini = IniFile::FromText(text);

  const LauncherSettings defaults = tarnpro::DefaultLauncherSettings();
  const LauncherSettings settings = tarnpro::ReadLauncherSettings(ini);
  FUZZ_CHECK(SameSettings(settings, tarnpro::ReadLauncherSettings(ini)));

  for (const LauncherSettingRow& row : tarnpro::LauncherSettingRows()) {
    if (row.form == SettingForm::kNumber) CheckNumber(ini, row, settings, defaults);
    if (row.form == SettingForm::kExactlyS || row.form == SettingForm::kWord) {
      CheckFlagOrWord(ini, row, settings, defaults);
    }
  }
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
