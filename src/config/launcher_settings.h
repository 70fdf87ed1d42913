// The launcher's own settings: section INICIALIZADOR of ConfLocais.ini,
// read only, each with a built-in default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnpro {

class IniFile;

inline constexpr const char* kLauncherSection = "INICIALIZADOR";

// What a file download reads of the settings.
struct DownloadSettings {
  // SERVIDOR: host of the update server, with an optional ":port" and
  // "http://" or "https://" in front (config/host_address.h).
  std::string server;
  // TEMPOESPERA: longest wait for response data, in milliseconds.
  int http_timeout_ms = 90000;
  // TAMANHOMAXIMO: largest body accepted from the server, and largest sum of
  // the sizes an archive unpacks to, in bytes.
  std::int64_t max_download_bytes = std::int64_t{2} * 1024 * 1024 * 1024;
  // TEMPOMAXIMO: longest whole transfer of the manifest and of a signature,
  // in milliseconds; TEMPOESPERA's value when not set.
  int small_file_deadline_ms = 90000;
  // TEMPOVERIFICACAO: longest update check (the manifest's attempts and the
  // release file together), and longest fetch of one dependency file, in
  // milliseconds.
  int check_budget_ms = 30000;
  // TAXAMINIMA: slowest average rate of an archive or dependency file over
  // the last JANELATAXA milliseconds, in bytes a second.
  std::int64_t min_bytes_per_second = 1024;
  // JANELATAXA: the span of that average, in milliseconds.
  int rate_window_ms = 60000;
  // TAXAMAXIMA: fastest average rate of the background transfer, in bytes a
  // second; 0: no cap.
  std::int64_t max_bytes_per_second = 0;
  // PROXY: "" for the system's proxy configuration, "nenhum" for none, or
  // the "host:port" of a proxy (blanks around it dropped).
  std::string proxy;
};

// What the check of the signed release file reads of the settings.
struct ReleaseSettings {
  // CHAVEPUBLICA: minisign public key (the base64 line) trusted until a
  // verified release file names the keys to trust.
  std::string public_key;
  // RELEASEASSINADO: exactly "S" refuses a manifest without a signed release
  // file from the first run on.
  bool signed_release_required = false;
  // RELEASEDIAS: a release file older than this many days is logged as stale.
  int release_stale_days = 30;
  // CANAL: the publication channel this installation follows; a release file
  // of another channel is refused. A word of printable ASCII.
  std::string channel = "producao";
};

// Each part is handed on as it is (a const reference to the base), never
// copied into the context of a subsystem.
struct LauncherSettings : DownloadSettings, ReleaseSettings {
  // HOSTSPING: probe host list of the reachability check, in order.
  std::vector<std::string> probe_hosts;
  // SEGUNDOPLANO: exactly "S" turns the background mode on, any other value
  // off; none when not set (the publisher's default then decides).
  std::optional<bool> background_mode;
};

// The values a number setting may take, both ends included. A value outside
// falls back to the default: each end keeps a healthy transfer going and a
// stalled one from holding the launcher.
struct SettingRange {
  std::int64_t low;
  std::int64_t high;
};
// TEMPOESPERA and TEMPOMAXIMO: 1 s to 10 min. Under a second a busy server's
// pause ends good transfers; past ten minutes the user waits without a word.
inline constexpr SettingRange kWaitRangeMs{1000, 600000};
// TEMPOVERIFICACAO: 5 s to 10 min. Less than five seconds cuts a check over a
// slow line; more keeps the shop from its programs past any patience.
inline constexpr SettingRange kCheckBudgetRangeMs{5000, 600000};
// TAXAMINIMA: 128 B/s to 1 MiB/s. Slower, a 1 MiB archive could drip for
// over two hours; faster cuts healthy transfers on an ordinary shop's line.
inline constexpr SettingRange kMinRateRange{128, 1024 * 1024};
// JANELATAXA: 5 s to 10 min. A shorter span measures the line's jitter
// (and catches seconds written for milliseconds); a longer one lets a drip
// hold the launcher, and 2147483647 would turn the check off.
inline constexpr SettingRange kRateWindowRangeMs{5000, 600000};
// TAXAMAXIMA: 8 KiB/s to 1 GiB/s. Slower, a point release of the suite takes
// a day; anything else is no cap.
inline constexpr SettingRange kMaxRateRange{8 * 1024, std::int64_t{1024} * 1024 * 1024};
// TAMANHOMAXIMO: 1 MiB to 16 GiB. Less refuses the suite's own programs and
// client libraries; it also bounds what an archive may unpack to.
inline constexpr SettingRange kMaxSizeRange{1024 * 1024, std::int64_t{16} * 1024 * 1024 * 1024};
// RELEASEDIAS: 1 day to 10 years; it only decides when the log calls a
// release stale.
inline constexpr SettingRange kStaleDaysRange{1, 3650};

// How the text of a setting is read.
enum class SettingForm {
  kServer,     // a host (config/host_address.h), as written
  kText,       // as written
  kHostList,   // items separated by ";", blanks around them dropped, empty items skipped
  kNumber,     // a decimal number within the row's range
  kProxy,      // "", "nenhum" or a proxy host, blanks around it dropped
  kExactlyS,   // true for exactly "S"
  kWord,       // one word of printable ASCII, blanks around it dropped
  kOptionalS,  // absent: not set (another default decides); else true for exactly "S"
};

using SettingField = std::variant<std::string LauncherSettings::*, int LauncherSettings::*,
                                  std::int64_t LauncherSettings::*, bool LauncherSettings::*,
                                  std::vector<std::string> LauncherSettings::*,
                                  std::optional<bool> LauncherSettings::*>;

// One setting of the launcher: the reader, the defaults, the settings fuzz
// target and the README's settings table all follow these rows. An absent,
// empty or unusable value is replaced by the default (the log says why).
struct LauncherSettingRow {
  const char* key;
  const char* section;
  SettingForm form;
  SettingField field;
  const char* default_text;  // read in the row's form
  // When set, the default is the value in force of this earlier row instead.
  const char* default_from;
  SettingRange range;  // kNumber only
};

// The rows, in the order the settings are read and logged.
const std::vector<LauncherSettingRow>& LauncherSettingRows();

// A row's value in the settings as text: numbers and the flag as decimals,
// a list joined by ";".
std::string SettingValueText(const LauncherSettingRow& row, const LauncherSettings& settings);

// The built-in defaults.
LauncherSettings DefaultLauncherSettings();

// The built-in probe host list: seven entries, bare host names at positions
// 1, 4, 5, 6, 7 and web addresses at 2 and 3.
std::vector<std::string> DefaultProbeHosts();

// The launcher's settings, each by its row (SERVIDOR and PROXY must name a
// host, config/host_address.h).
LauncherSettings ReadLauncherSettings(const IniFile& ini);

}  // namespace tarnpro
