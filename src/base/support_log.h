// The support log: TarnPro.log in the base folder, one UTF-8 line per event
// with the local time in milliseconds, so that support can read what a run
// decided. It is bounded (past kSupportLogMaxBytes the file becomes
// "<name>.1", one old file kept) and it never raises, never waits on
// anything but a local file and never stops the run: a log that cannot be
// written is simply not written.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace tarnpro {

// Its name in the base folder.
inline constexpr const char* kSupportLogFileName = "TarnPro.log";
inline constexpr std::int64_t kSupportLogMaxBytes = 1024 * 1024;
// A longer event is cut to this many bytes.
inline constexpr std::size_t kSupportLogMaxLine = 4096;

// Starts logging to the file (UTF-8 path), appending to what it holds; ends
// any log opened before. Never raises.
void OpenSupportLog(const std::string& path);

// Every later line carries the tag after its time stamp (a run that is not
// the shop's own start, such as the background transfer); "" for none.
void SetSupportLogTag(std::string_view tag);
// Ends logging; later events are dropped. Never raises.
void CloseSupportLog();

// True while a log is open.
bool SupportLogOpen();

// Writes one event line: "YYYY-MM-DD hh:mm:ss.mmm [COMPUTER/user/pid] " +
// text (the computer's name, the user's and the process id tell apart the
// lines of PCs and sessions that share the base folder). Control
// characters and bytes that are not UTF-8 are written as \xNN, the other
// characters that break or turn lines (C1 controls, U+2028, U+2029, the
// bidirectional controls; see BreaksOrTurnsLines) as \uXXXX, and the
// credentials of any address, with or without a scheme, are left out
// (WithoutCredentials), so that neither a server's bytes nor a setting can
// add or disguise lines or leak a password. Never raises.
void LogEvent(std::string_view text);

// The text as LogEvent writes it after the time stamp.
std::string SupportLogText(std::string_view text);

// An address to be logged as a whole (a setting's value, a URL): written
// with everything between its scheme's "://" (or its start) and its last "@"
// as "***", whatever characters the password holds, so that a blank, "=",
// ";", a quote or a "/" in it cannot split it into words that LogEvent's own
// masking would take for something else. Without "@" it is written as it is.
struct LoggedAddress {
  std::string_view text;
};
std::ostream& operator<<(std::ostream& out, const LoggedAddress& address);

// LogEvent of the parts written one after the other ("C" locale numbers).
// Costs nothing when no log is open.
template <typename... Parts>
void Log(const Parts&... parts) {
  if (!SupportLogOpen()) return;
  try {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    (line << ... << parts);
    LogEvent(line.str());
  } catch (...) {
    // The log never stops the run.
  }
}

}  // namespace tarnpro
