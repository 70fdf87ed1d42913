/*
 * Turns the launcher's section of the INI file into a LauncherSettings, driven by one table of
 * rows. Each row ties a key to a member pointer, a form, a default and a range, and std::visit
 * recovers the field's type from that pointer. Defaults are laid down first, row by row; reading
 * then starts from a copy of them and replaces a field only with a usable value, logging the
 * outcome. Both passes go in table order, because a row may take its default from one before it. A
 * new setting of an existing form and type therefore needs a field and a row, but no new reading
 * code.
 */
#include "config/launcher_settings.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "base/ascii_text.h"
#include "base/ini_file.h"
#include "base/support_log.h"
#include "config/host_address.h"

#ifndef TARNPRO_DEFAULT_PUBLIC_KEY
// Used only when the build has not already defined a default for CHAVEPUBLICA.
#define TARNPRO_DEFAULT_PUBLIC_KEY ""
#endif

namespace tarnpro {

namespace {

// Seven entries: bare host names at positions 1, 4, 5, 6, 7, web addresses
// at 2 and 3.
constexpr const char* kDefaultProbeHosts =
    "www.google.com;http://www.google.com/;http://www.microsoft.com/;www.microsoft.com;"
    "www.cloudflare.com;www.wikipedia.org;www.amazon.com";

// The value when present and not empty.
std::optional<std::string> ReadNonEmpty(const IniFile& ini, const LauncherSettingRow& row) {
  // Absent and empty are merged here, so a key left blank in the file behaves as if it were not
  // there.
  auto value = ini.Read(row.section, row.key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// A number setting within its range, else the fallback; the log tells which
// and why.
template <typename Number>
Number ReadNumber(const IniFile& ini, const LauncherSettingRow& row, Number fallback) {
  const char* key = row.key;
  const SettingRange range = row.range;
  const auto text = ReadNonEmpty(ini, row);
  if (!text) {
    Log("setting ", key, ": default ", fallback);
    return fallback;
  }
  // Parsed as 64 bits whatever Number is, so that a value too large for an int meets the range
  // check before the cast narrows it.
  std::int64_t number = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, number);
  // from_chars takes no plus sign and stops at the first character that is not a digit, so "+5000"
  // fails at once and "5000s" ends before the "s". Both are refused, as is a number beyond 64
  // bits.
  if (error != std::errc() || stop != end) {
    Log("setting ", key, ": \"", *text, "\" unusable, default ", fallback);
    return fallback;
  }
  // Only a written value is held to the range, not the fallback: TAXAMAXIMA defaults to 0, below
  // its low end of 8192, and 0 can be had only by leaving the key out or unusable.
  if (number < range.low || number > range.high) {
    Log("setting ", key, ": ", number, " outside ", range.low, "..", range.high, ", default ",
        fallback);
    return fallback;
  }
  Log("setting ", key, ": ", number);
  return static_cast<Number>(number);
}

// Cuts the list at each semicolon and keeps order and duplicates. " a.example ;; b.example ;"
// gives "a.example" and "b.example"; a list of only blanks and semicolons gives an empty vector,
// which callers must expect.
std::vector<std::string> SplitHosts(std::string_view list) {
  std::vector<std::string> hosts;
  while (true) {
    const auto semicolon = list.find(';');
    // Without a semicolon the count is npos, and substr then takes the whole rest as the last
    // item.
    const std::string_view item = TrimBlanks(list.substr(0, semicolon));
    if (!item.empty()) hosts.emplace_back(item);
    if (semicolon == std::string_view::npos) break;
    list.remove_prefix(semicolon + 1);
  }
  return hosts;
}

// The inverse of SplitHosts for lists it produced: its items are never empty, so an empty text
// means that no host has been added yet.
std::string JoinHosts(const std::vector<std::string>& hosts) {
  std::string text;
  for (const std::string& host : hosts) text += (text.empty() ? "" : ";") + host;
  return text;
}

// "setting KEY: value", or the default in force and why. Values are logged
// as addresses: a refused SERVIDOR may hold a password.
void LogSetting(const IniFile& ini, const LauncherSettingRow& row, const std::string& in_force,
                const std::string& default_value) {
  // Spares reading the setting again when nothing would be logged.
  if (!SupportLogOpen()) return;
  const char* key = row.key;
  // Reached when neither the file nor the default supplied a value.
  if (in_force.empty()) return Log("setting ", key, ": none");
  const auto value = ini.Read(row.section, key);
  if (!value) return Log("setting ", key, ": default ", LoggedAddress{in_force});
  if (in_force == default_value && *value != default_value) {
    return Log("setting ", key, ": \"", LoggedAddress{*value}, "\" unusable, default ",
               LoggedAddress{in_force});
  }
  Log("setting ", key, ": ", LoggedAddress{in_force});
}

// Accepts codes 33 to 126 only. Bytes of 128 and up fail whether char is signed (they are
// negative) or unsigned (they are past 126).
bool IsWord(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 127; });
}

// Compares the text of the keys, not their pointers. A missing key can only be a mistake in the
// table, hence the exception instead of a fallback.
const LauncherSettingRow& RowOf(const char* key) {
  for (const LauncherSettingRow& row : LauncherSettingRows()) {
    if (std::string_view(row.key) == key) return row;
  }
  throw std::logic_error(std::string("no setting row ") + key);
}

// The value in force of the row's default_from, of the row's own type.
template <typename T>
T ValueOfDefaultFrom(const LauncherSettingRow& row, const LauncherSettings& settings) {
  // Both rows must have fields of the same type, or std::get throws. The settings must already
  // hold the earlier row's final value, which is why table order matters.
  return settings.*std::get<T LauncherSettings::*>(RowOf(row.default_from).field);
}

// A reference into the settings, so assigning through it sets the field. T must be the type the
// row points to; another type throws std::bad_variant_access.
template <typename T>
T& FieldOf(const LauncherSettingRow& row, LauncherSettings& settings) {
  return settings.*std::get<T LauncherSettings::*>(row.field);
}

template <typename T>
const T& FieldOf(const LauncherSettingRow& row, const LauncherSettings& settings) {
  return settings.*std::get<T LauncherSettings::*>(row.field);
}

// Fills one field from the row, choosing the conversion by the field's type rather than by the
// row's form.
void SetDefault(const LauncherSettingRow& row, LauncherSettings& settings) {
  std::visit(
      [&](auto field) {
        using T = std::remove_cvref_t<decltype(settings.*field)>;
        const std::string_view text = row.default_text;
        // Comes first because such a row's own default text is not meant to be parsed: TEMPOMAXIMO
        // copies the 90000 that TEMPOESPERA was given just before.
        if (row.default_from) {
          settings.*field = ValueOfDefaultFrom<T>(row, settings);
        } else if constexpr (std::is_same_v<T, std::string>) {
          settings.*field = std::string(text);
        } else if constexpr (std::is_same_v<T, bool>) {
          settings.*field = text == "S";
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          settings.*field = SplitHosts(text);
        } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
          // Not set is a state of its own here, so the row's default text is not consulted.
          settings.*field = std::nullopt;
        } else {
          // Parsed in the field's own type: 2147483648, the default of TAMANHOMAXIMO, needs the
          // 64-bit field. The result is not checked, so a text that does not parse leaves 0.
          T number{};
          std::from_chars(text.data(), text.data() + text.size(), number);
          settings.*field = number;
        }
      },
      row.field);
}

// The field already holds its default on entry, so refusing a value means leaving it alone.
// defaults stays unchanged, to tell the log whether the value in force is the built-in one.
void ReadRow(const IniFile& ini, const LauncherSettingRow& row, const LauncherSettings& defaults,
             LauncherSettings& settings) {
  switch (row.form) {
    case SettingForm::kServer:
    case SettingForm::kText: {
      std::string& value = FieldOf<std::string>(row, settings);
      auto text = ReadNonEmpty(ini, row);
      // The host check applies to kServer alone; kText takes anything that is not empty.
      if (text && (row.form == SettingForm::kText || IsUsableServer(*text))) {
        value = std::move(*text);
      }
      return LogSetting(ini, row, value, FieldOf<std::string>(row, defaults));
    }
    case SettingForm::kHostList: {
      std::vector<std::string>& hosts = FieldOf<std::vector<std::string>>(row, settings);
      if (const auto list = ReadNonEmpty(ini, row)) {
        auto read = SplitHosts(*list);
        // A list such as " ; ;" is not empty as text but names no host; the default list then
        // stays.
        if (!read.empty()) hosts = std::move(read);
      }
      return LogSetting(ini, row, JoinHosts(hosts),
                        JoinHosts(FieldOf<std::vector<std::string>>(row, defaults)));
    }
    case SettingForm::kNumber:
      return std::visit(
          [&](auto field) {
            using T = std::remove_cvref_t<decltype(settings.*field)>;
            if constexpr (std::is_same_v<T, int> || std::is_same_v<T, std::int64_t>) {
              // Taken from settings, not defaults, so that it follows what the file said: with
              // TEMPOESPERA=5000 and TEMPOMAXIMO=999, the second is below 1000 and becomes 5000,
              // not 90000.
              const T fallback =
                  row.default_from ? ValueOfDefaultFrom<T>(row, settings) : defaults.*field;
              settings.*field = ReadNumber(ini, row, fallback);
            }
          },
          row.field);
    case SettingForm::kProxy: {
      std::string& value = FieldOf<std::string>(row, settings);
      const auto proxy = ReadNonEmpty(ini, row);
      // Checked and stored without the blanks around it. An unusable proxy leaves the field empty,
      // which means the system's configuration.
      if (proxy && IsUsableProxy(TrimBlanks(*proxy))) value = TrimBlanks(*proxy);
      // A proxy written as user:password@host:port keeps its password out of
      // the log, and so does one that is unusable.
      if (!value.empty()) return Log("setting ", row.key, ": ", LoggedAddress{value});
      return Log("setting ", row.key, ": ",
                 proxy ? "unusable, the system's" : "none set, the system's");
    }
    case SettingForm::kExactlyS: {
      bool& value = FieldOf<bool>(row, settings);
      // An absent key compares unequal to "S", so it gives false, as do "s" and an empty value.
      value = ini.Read(row.section, row.key) == "S";
      return Log("setting ", row.key, ": ", value ? "S" : "not S",
                 value ? ", a signed release file is required" : "");
    }
    case SettingForm::kWord: {
      std::string& value = FieldOf<std::string>(row, settings);
      if (const auto text = ReadNonEmpty(ini, row)) {
        const std::string name(TrimBlanks(*text));
        // A name with a blank inside or a letter outside ASCII is refused, and the default channel
        // stays.
        if (IsWord(name)) value = name;
      }
      return LogSetting(ini, row, value, FieldOf<std::string>(row, defaults));
    }
    case SettingForm::kOptionalS: {
      std::optional<bool>& value = FieldOf<std::optional<bool>>(row, settings);
      const auto text = ReadNonEmpty(ini, row);
      if (!text) return Log("setting ", row.key, ": none, the publisher's default");
      // Any written value decides: "N" or a typing slip gives false, while an absent or empty one
      // returned above with the field still unset.
      value = *text == "S";
      return Log("setting ", row.key, ": \"", *text, "\", background mode ", *value ? "on" : "off");
    }
  }
}

}  // namespace

// Built once, on the first call, and shared from then on, so references to rows stay valid. A row
// with default_from must stand after the row it names, since both passes fill the fields in this
// order.
const std::vector<LauncherSettingRow>& LauncherSettingRows() {
  using S = LauncherSettings;
  using F = SettingForm;
  const char* const section = kLauncherSection;
  // key, section, form, field, default, default taken from, range
  static const std::vector<LauncherSettingRow> rows = {
      {"SERVIDOR", section, F::kServer, &S::server, "atualizacao.quova.com.br", nullptr, {}},
      {"CHAVEPUBLICA", section, F::kText, &S::public_key, TARNPRO_DEFAULT_PUBLIC_KEY, nullptr, {}},
      {"HOSTSPING", section, F::kHostList, &S::probe_hosts, kDefaultProbeHosts, nullptr, {}},
      {"TEMPOESPERA", section, F::kNumber, &S::http_timeout_ms, "90000", nullptr, kWaitRangeMs},
      {"TAMANHOMAXIMO", section, F::kNumber, &S::max_download_bytes, "2147483648", nullptr,
       kMaxSizeRange},
      {"TEMPOMAXIMO", section, F::kNumber, &S::small_file_deadline_ms, "", "TEMPOESPERA",
       kWaitRangeMs},
      {"TEMPOVERIFICACAO", section, F::kNumber, &S::check_budget_ms, "30000", nullptr,
       kCheckBudgetRangeMs},
      {"TAXAMINIMA", section, F::kNumber, &S::min_bytes_per_second, "1024", nullptr, kMinRateRange},
      {"JANELATAXA", section, F::kNumber, &S::rate_window_ms, "60000", nullptr, kRateWindowRangeMs},
      {"TAXAMAXIMA", section, F::kNumber, &S::max_bytes_per_second, "0", nullptr, kMaxRateRange},
      {"PROXY", section, F::kProxy, &S::proxy, "", nullptr, {}},
      {"RELEASEASSINADO", section, F::kExactlyS, &S::signed_release_required, "", nullptr, {}},
      {"RELEASEDIAS", section, F::kNumber, &S::release_stale_days, "30", nullptr, kStaleDaysRange},
      {"CANAL", section, F::kWord, &S::channel, "producao", nullptr, {}},
      {"SEGUNDOPLANO", section, F::kOptionalS, &S::background_mode, "", nullptr, {}},
  };
  return rows;
}

// Chooses the text by field type. An optional gives "", "S" or "N", but a plain bool goes through
// std::to_string and gives "0" or "1", so the two flags read differently.
std::string SettingValueText(const LauncherSettingRow& row, const LauncherSettings& settings) {
  return std::visit(
      [&](auto field) -> std::string {
        const auto& value = settings.*field;
        using T = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return value;
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          return JoinHosts(value);
        } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
          return !value ? "" : *value ? "S" : "N";
        } else {
          return std::to_string(value);
        }
      },
      row.field);
}

// The rows overwrite the initialisers written in the structs, so for a field with a row the
// table's default is the one that counts.
LauncherSettings DefaultLauncherSettings() {
  LauncherSettings settings;
  for (const LauncherSettingRow& row : LauncherSettingRows()) SetDefault(row, settings);
  return settings;
}

std::vector<std::string> DefaultProbeHosts() { return DefaultLauncherSettings().probe_hosts; }

// Keeps two copies: the untouched defaults to compare against, and the one that the rows update in
// turn.
LauncherSettings ReadLauncherSettings(const IniFile& ini) {
  const LauncherSettings defaults = DefaultLauncherSettings();
  LauncherSettings settings = defaults;
  for (const LauncherSettingRow& row : LauncherSettingRows()) ReadRow(ini, row, defaults, settings);
  return settings;
}

}  // namespace tarnpro
