/*
 * Builds the launcher's settings from built-in defaults overlaid with the INICIALIZADOR section of
 * the ini file. ReadLauncherSettings starts from DefaultLauncherSettings and replaces a field only
 * when the Read helpers accept the key's text, so a missing or malformed entry leaves the default
 * in force.
 */
#include "state/launcher_settings.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "base/ini_file.h"
#include "state/settings_file.h"

#ifndef TARNPRO_DEFAULT_PUBLIC_KEY
#define TARNPRO_DEFAULT_PUBLIC_KEY ""
#endif

namespace tarnpro {

namespace {

constexpr const char* kDefaultServer = "atualizacao.quova.com.br";

std::string_view TrimBlanks(std::string_view text) {
  // The cast keeps UTF-8 bytes from 0x80 up from turning negative where char is signed and being
  // taken for blanks.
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
  // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" fail. "1500ms" stops
  // before the end, and "3000000000" is out of range for a 32-bit int but passes as int64.
  if (error != std::errc() || stop != end || number <= 0) return std::nullopt;
  return number;
}

// "a.com; b.com;;" gives a.com and b.com: items are trimmed and empty ones dropped, so a list of
// separators alone gives an empty vector.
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
  LauncherSettings settings = DefaultLauncherSettings();
  if (auto server = ReadNonEmpty(ini, "SERVIDOR")) settings.server = std::move(*server);
  if (auto key = ReadNonEmpty(ini, "CHAVEPUBLICA")) settings.public_key = std::move(*key);
  if (const auto list = ReadNonEmpty(ini, "HOSTSPING")) {
    auto hosts = SplitHosts(*list);
    // A list such as ";" is not empty as text but names no host; the default hosts then stay.
    if (!hosts.empty()) settings.probe_hosts = std::move(hosts);
  }
  if (const auto wait = ReadPositive<int>(ini, "TEMPOESPERA")) settings.http_timeout_ms = *wait;
  if (const auto size = ReadPositive<std::int64_t>(ini, "TAMANHOMAXIMO")) {
    settings.max_download_bytes = *size;
  }
  // Must follow the TEMPOESPERA step, because the fallback is the time-out just read: with
  // TEMPOESPERA=20000 and no TEMPOMAXIMO the deadline is 20000.
  settings.small_file_deadline_ms =
      ReadPositive<int>(ini, "TEMPOMAXIMO").value_or(settings.http_timeout_ms);
  if (const auto rate = ReadPositive<std::int64_t>(ini, "TAXAMINIMA")) {
    settings.min_bytes_per_second = *rate;
  }
  if (const auto window = ReadPositive<int>(ini, "JANELATAXA")) settings.rate_window_ms = *window;
  // Trimming comes after the test for empty text, so a value made of blanks alone sets an empty
  // proxy.
  if (const auto proxy = ReadNonEmpty(ini, "PROXY")) settings.proxy = TrimBlanks(*proxy);
  return settings;
}

}  // namespace tarnpro
