#include "base/support_log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <system_error>

#include "base/fs_utf8.h"
#include "base/machine_name.h"
#include "base/outside_text.h"

namespace tarnpro {

namespace {

// Who writes: on a folder that several PCs or sessions share, their lines
// meet in one file. Neither name can hold "/" or "]".
std::string RunSource() {
  std::string source = "[";
  source += SupportLogText(MachineName());
  source += '/';
  source += SupportLogText(UserName());
  source += '/';
  source += std::to_string(OwnProcessId());
  source += "] ";
  return source;
}

// The file is opened for each line and closed again: nothing holds it
// between events, so a test can remove its folder, another launcher can
// append and support can move it away while a run goes on.
class SupportLog {
 public:
  void Open(const std::string& path) {
    std::lock_guard lock(mutex_);
    path_ = path;
    source_ = RunSource();
    std::error_code error;
    const auto existing = std::filesystem::file_size(PathFromUtf8(path_), error);
    size_ = error ? 0 : static_cast<std::int64_t>(existing);
    std::ofstream probe(PathFromUtf8(path_), std::ios::binary | std::ios::app);
    open_ = probe.is_open();
  }

  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

  bool open() const { return open_.load(std::memory_order_relaxed); }
  // "[COMPUTER/user/pid] " of every line, set when the log opens.
  std::string source() {
    std::lock_guard lock(mutex_);
    return source_;
  }

  void Write(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    if (size_ + static_cast<std::int64_t>(line.size()) > kSupportLogMaxBytes && !Rotate()) {
      open_ = false;
      return;
    }
    std::ofstream stream(PathFromUtf8(path_), std::ios::binary | std::ios::app);
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    stream.close();
    // A full disk or a vanished folder: stop trying for this run.
    if (!stream) {
      open_ = false;
      return;
    }
    size_ += static_cast<std::int64_t>(line.size());
  }

 private:
  // The full file becomes "<name>.1" and a new one starts. False when the
  // old file cannot be moved aside, so that the log stays bounded even then.
  bool Rotate() {
    const std::filesystem::path file = PathFromUtf8(path_);
    const std::filesystem::path old = PathFromUtf8(path_ + ".1");
    std::error_code error;
    std::filesystem::remove(old, error);
    std::filesystem::rename(file, old, error);
    if (error) return false;
    size_ = 0;
    return true;
  }

  std::mutex mutex_;
  std::atomic<bool> open_{false};
  std::string path_;
  std::string source_;
  std::int64_t size_ = 0;
};

SupportLog& TheLog() {
  static SupportLog log;
  return log;
}

std::string TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  if (const std::tm* converted = std::localtime(&seconds)) local = *converted;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace

void OpenSupportLog(const std::string& path) {
  try {
    TheLog().Open(path);
  } catch (...) {
  }
}

void CloseSupportLog() {
  try {
    TheLog().Close();
  } catch (...) {
  }
}

bool SupportLogOpen() { return TheLog().open(); }

std::string SupportLogText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string clean = WithoutCredentials(text.substr(0, kSupportLogMaxLine));
  std::string out;
  out.reserve(clean.size());
  for (std::size_t i = 0; i < clean.size();) {
    char32_t code_point = 0;
    const std::size_t length = Utf8SequenceAt(clean, i, code_point);
    if (length > 0 && !BreaksOrTurnsLines(code_point)) {
      out.append(clean, i, length);
      i += length;
    } else if (length > 1) {
      // A line or direction control spelt in UTF-8: its code point.
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code_point >> shift) & 15];
      i += length;
    } else {
      const auto c = static_cast<unsigned char>(clean[i++]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const LoggedAddress& address) {
  const std::string_view text = address.text;
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos) return out << text;
  const std::size_t scheme = text.substr(0, at).find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  return out << text.substr(0, start) << "***" << text.substr(at);
}

std::string& LogTag() {
  static std::string tag;
  return tag;
}

void SetSupportLogTag(std::string_view tag) {
  try {
    LogTag() = tag.empty() ? std::string() : std::string(tag) + " ";
  } catch (...) {
  }
}

void LogEvent(std::string_view text) {
  if (!SupportLogOpen()) return;
  try {
    SupportLog& log = TheLog();
    log.Write(TimeStamp() + log.source() + LogTag() + SupportLogText(text) + "\r\n");
  } catch (...) {
  }
}

}  // namespace tarnpro
