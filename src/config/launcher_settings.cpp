#include "config/launcher_settings.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "base/ascii_text.h"
#include "base/ini_file.h"
#include "base/support_log.h"
#include "config/host_address.h"

#ifndef TARNPRO_DEFAULT_PUBLIC_KEY
#define TARNPRO_DEFAULT_PUBLIC_KEY ""
#endif

namespace tarnpro {

namespace {

constexpr const char* kDefaultServer = "atualizacao.quova.com.br";

// The value when present and not empty.
std::optional<std::string> ReadNonEmpty(const IniFile& ini, const char* key) {
  auto value = ini.Read(kLauncherSection, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// A number setting within its range, else the fallback; the log tells which
// and why.
template <typename Number>
Number ReadNumber(const IniFile& ini, const char* key, SettingRange range, Number fallback) {
  const auto text = ReadNonEmpty(ini, key);
  if (!text) {
    Log("setting ", key, ": default ", fallback);
    return fallback;
  }
  std::int64_t number = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, number);
  if (error != std::errc() || stop != end) {
    Log("setting ", key, ": \"", *text, "\" unusable, default ", fallback);
    return fallback;
  }
  if (number < range.low || number > range.high) {
    Log("setting ", key, ": ", number, " outside ", range.low, "..", range.high, ", default ",
        fallback);
    return fallback;
  }
  Log("setting ", key, ": ", number);
  return static_cast<Number>(number);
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

// "setting KEY: value", or the default in force and why. Values are logged
// as addresses: a refused SERVIDOR may hold a password.
void LogSetting(const IniFile& ini, const char* key, const std::string& in_force,
                const std::string& default_value) {
  if (!SupportLogOpen()) return;
  if (in_force.empty()) return Log("setting ", key, ": none");
  const auto value = ini.Read(kLauncherSection, key);
  if (!value) return Log("setting ", key, ": default ", LoggedAddress{in_force});
  if (in_force == default_value && *value != default_value) {
    return Log("setting ", key, ": \"", LoggedAddress{*value}, "\" unusable, default ",
               LoggedAddress{in_force});
  }
  Log("setting ", key, ": ", LoggedAddress{in_force});
}

}  // namespace

LauncherSettings DefaultLauncherSettings() {
  LauncherSettings settings;
  settings.server = kDefaultServer;
  settings.public_key = TARNPRO_DEFAULT_PUBLIC_KEY;
  settings.probe_hosts = DefaultProbeHosts();
  return settings;
}

std::vector<std::string> DefaultProbeHosts() {
  return {"www.google.com",    "http://www.google.com/", "http://www.microsoft.com/",
          "www.microsoft.com", "www.cloudflare.com",     "www.wikipedia.org",
          "www.amazon.com"};
}

LauncherSettings ReadLauncherSettings(const IniFile& ini) {
  const LauncherSettings defaults = DefaultLauncherSettings();
  LauncherSettings settings = defaults;
  if (auto server = ReadNonEmpty(ini, "SERVIDOR"); server && IsUsableServer(*server)) {
    settings.server = std::move(*server);
  }
  LogSetting(ini, "SERVIDOR", settings.server, defaults.server);
  if (auto key = ReadNonEmpty(ini, "CHAVEPUBLICA")) settings.public_key = std::move(*key);
  LogSetting(ini, "CHAVEPUBLICA", settings.public_key, defaults.public_key);
  if (const auto list = ReadNonEmpty(ini, "HOSTSPING")) {
    auto hosts = SplitHosts(*list);
    if (!hosts.empty()) settings.probe_hosts = std::move(hosts);
  }
  LogSetting(ini, "HOSTSPING", JoinHosts(settings.probe_hosts), JoinHosts(defaults.probe_hosts));
  settings.http_timeout_ms = ReadNumber(ini, "TEMPOESPERA", kWaitRangeMs, defaults.http_timeout_ms);
  settings.max_download_bytes =
      ReadNumber(ini, "TAMANHOMAXIMO", kMaxSizeRange, defaults.max_download_bytes);
  settings.small_file_deadline_ms =
      ReadNumber(ini, "TEMPOMAXIMO", kWaitRangeMs, settings.http_timeout_ms);
  settings.check_budget_ms =
      ReadNumber(ini, "TEMPOVERIFICACAO", kCheckBudgetRangeMs, defaults.check_budget_ms);
  settings.min_bytes_per_second =
      ReadNumber(ini, "TAXAMINIMA", kMinRateRange, defaults.min_bytes_per_second);
  settings.rate_window_ms =
      ReadNumber(ini, "JANELATAXA", kRateWindowRangeMs, defaults.rate_window_ms);
  settings.max_bytes_per_second =
      ReadNumber(ini, "TAXAMAXIMA", kMaxRateRange, defaults.max_bytes_per_second);
  const auto proxy = ReadNonEmpty(ini, "PROXY");
  if (proxy && IsUsableProxy(TrimBlanks(*proxy))) settings.proxy = TrimBlanks(*proxy);
  // A proxy written as user:password@host:port keeps its password out of the
  // log, and so does one that is unusable.
  if (!settings.proxy.empty()) {
    Log("setting PROXY: ", LoggedAddress{settings.proxy});
  } else {
    Log("setting PROXY: ", proxy ? "unusable, the system's" : "none set, the system's");
  }
  settings.signed_release_required = ini.Read(kLauncherSection, "RELEASEASSINADO") == "S";
  Log("setting RELEASEASSINADO: ", settings.signed_release_required ? "S" : "not S",
      settings.signed_release_required ? ", a signed release file is required" : "");
  settings.release_stale_days =
      ReadNumber(ini, "RELEASEDIAS", kStaleDaysRange, defaults.release_stale_days);
  if (const auto channel = ReadNonEmpty(ini, "CANAL")) {
    const std::string name(TrimBlanks(*channel));
    const bool word = !name.empty() && std::all_of(name.begin(), name.end(),
                                                   [](char c) { return c > ' ' && c < 127; });
    if (word) settings.channel = name;
  }
  LogSetting(ini, "CANAL", settings.channel, defaults.channel);
  if (const auto background = ReadNonEmpty(ini, "SEGUNDOPLANO")) {
    settings.background_mode = *background == "S";
    Log("setting SEGUNDOPLANO: \"", *background, "\", background mode ",
        *settings.background_mode ? "on" : "off");
  } else {
    Log("setting SEGUNDOPLANO: none, the publisher's default");
  }
  return settings;
}

}  // namespace tarnpro
