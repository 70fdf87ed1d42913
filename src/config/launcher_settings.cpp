#include "config/launcher_settings.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "base/ini_file.h"
#include "base/support_log.h"
#include "config/settings_file.h"

#ifndef TARNPRO_DEFAULT_PUBLIC_KEY
#define TARNPRO_DEFAULT_PUBLIC_KEY ""
#endif

namespace tarnpro {

namespace {

constexpr const char* kDefaultServer = "atualizacao.quova.com.br";

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The value when present and not empty.
std::optional<std::string> ReadNonEmpty(const IniFile& ini, const char* key) {
  auto value = ini.Read(kLauncherSection, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// A whole decimal number above zero, else nullopt.
template <typename Number>
std::optional<Number> ReadPositive(const IniFile& ini, const char* key) {
  const auto text = ReadNonEmpty(ini, key);
  if (!text) return std::nullopt;
  Number number{};
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, number);
  if (error != std::errc() || stop != end || number <= 0) return std::nullopt;
  return number;
}

std::vector<std::string> SplitHosts(std::string_view list) {
  std::vector<std::string> hosts;
  while (true) {
    const auto semicolon = list.find(';');
    const std::string_view item = TrimBlanks(list.substr(0, semicolon));
    if (!item.empty()) hosts.emplace_back(item);
    if (semicolon == std::string_view::npos) break;
    list.remove_prefix(semicolon + 1);
  }
  return hosts;
}

std::string JoinHosts(const std::vector<std::string>& hosts) {
  std::string text;
  for (const std::string& host : hosts) text += (text.empty() ? "" : ";") + host;
  return text;
}

// "setting KEY: value", or the default in force and why.
void LogSetting(const IniFile& ini, const char* key, const std::string& in_force,
                const std::string& default_value) {
  if (!SupportLogOpen()) return;
  if (in_force.empty()) return Log("setting ", key, ": none");
  const auto value = ini.Read(kLauncherSection, key);
  if (!value) return Log("setting ", key, ": default ", in_force);
  if (in_force == default_value && *value != default_value) {
    return Log("setting ", key, ": \"", *value, "\" unusable, default ", in_force);
  }
  Log("setting ", key, ": ", in_force);
}

// The proxy setting without any "user:password@" in front of its host.
std::string ProxyHostPart(const std::string& proxy) {
  const auto at = proxy.rfind('@');
  return at == std::string::npos ? proxy : "***@" + proxy.substr(at + 1);
}

}  // namespace

LauncherSettings DefaultLauncherSettings() {
  LauncherSettings settings;
  settings.server = kDefaultServer;
  settings.public_key = TARNPRO_DEFAULT_PUBLIC_KEY;
  settings.probe_hosts = DefaultProbeHosts();
  return settings;
}

std::vector<std::string> TrustedKeys(const LauncherSettings& settings) {
  if (!settings.release_keys.empty()) return settings.release_keys;
  return {settings.public_key};
}

std::vector<std::string> DefaultProbeHosts() {
  return {"www.google.com",    "http://www.google.com/", "http://www.microsoft.com/",
          "www.microsoft.com", "www.cloudflare.com",     "www.wikipedia.org",
          "www.amazon.com"};
}

LauncherSettings ReadLauncherSettings(const IniFile& ini) {
  const LauncherSettings defaults = DefaultLauncherSettings();
  LauncherSettings settings = defaults;
  if (auto server = ReadNonEmpty(ini, "SERVIDOR")) settings.server = std::move(*server);
  LogSetting(ini, "SERVIDOR", settings.server, defaults.server);
  if (auto key = ReadNonEmpty(ini, "CHAVEPUBLICA")) settings.public_key = std::move(*key);
  LogSetting(ini, "CHAVEPUBLICA", settings.public_key, defaults.public_key);
  if (const auto list = ReadNonEmpty(ini, "HOSTSPING")) {
    auto hosts = SplitHosts(*list);
    if (!hosts.empty()) settings.probe_hosts = std::move(hosts);
  }
  LogSetting(ini, "HOSTSPING", JoinHosts(settings.probe_hosts), JoinHosts(defaults.probe_hosts));
  if (const auto wait = ReadPositive<int>(ini, "TEMPOESPERA")) settings.http_timeout_ms = *wait;
  LogSetting(ini, "TEMPOESPERA", std::to_string(settings.http_timeout_ms),
             std::to_string(defaults.http_timeout_ms));
  if (const auto size = ReadPositive<std::int64_t>(ini, "TAMANHOMAXIMO")) {
    settings.max_download_bytes = *size;
  }
  LogSetting(ini, "TAMANHOMAXIMO", std::to_string(settings.max_download_bytes),
             std::to_string(defaults.max_download_bytes));
  settings.small_file_deadline_ms =
      ReadPositive<int>(ini, "TEMPOMAXIMO").value_or(settings.http_timeout_ms);
  LogSetting(ini, "TEMPOMAXIMO", std::to_string(settings.small_file_deadline_ms),
             std::to_string(settings.http_timeout_ms));
  if (const auto rate = ReadPositive<std::int64_t>(ini, "TAXAMINIMA")) {
    settings.min_bytes_per_second = *rate;
  }
  LogSetting(ini, "TAXAMINIMA", std::to_string(settings.min_bytes_per_second),
             std::to_string(defaults.min_bytes_per_second));
  if (const auto window = ReadPositive<int>(ini, "JANELATAXA")) settings.rate_window_ms = *window;
  LogSetting(ini, "JANELATAXA", std::to_string(settings.rate_window_ms),
             std::to_string(defaults.rate_window_ms));
  if (const auto proxy = ReadNonEmpty(ini, "PROXY")) settings.proxy = TrimBlanks(*proxy);
  // A proxy written as user:password@host:port keeps its password out of the log.
  Log("setting PROXY: ",
      settings.proxy.empty() ? "none set, the system's" : ProxyHostPart(settings.proxy));
  settings.signed_release_required = ini.Read(kLauncherSection, "RELEASEASSINADO") == "S";
  Log("setting RELEASEASSINADO: ", settings.signed_release_required ? "S" : "not S",
      settings.signed_release_required ? ", a signed release file is required" : "");
  if (const auto days = ReadPositive<int>(ini, "RELEASEDIAS")) settings.release_stale_days = *days;
  LogSetting(ini, "RELEASEDIAS", std::to_string(settings.release_stale_days),
             std::to_string(defaults.release_stale_days));
  return settings;
}

}  // namespace tarnpro
