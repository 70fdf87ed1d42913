// Texts from anywhere (a server's answers, settings, file names) as the
// support log writes them. The written text is valid UTF-8 and holds no
// control character, so an event is always one line; it is bounded; its
// escapes give the text back (for texts within the length cut, holding no
// "\" and no "@" of an address); the password of a "scheme://user:password@" address
// never reaches it. The log file gets exactly one line per event.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "base/text_encoding.h"
#include "fuzz_check.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The hex digits at text[start, start + count) as a number; -1 when not all are.
long HexNumber(std::string_view text, std::size_t start, std::size_t count) {
  if (start + count > text.size()) return -1;
  long value = 0;
  for (std::size_t i = start; i < start + count; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The text of a logged line: "\xNN" back to its byte, "\uNNNN" to the UTF-8
// of its code point, everything else as it stands; nullopt for a "\" that
// starts no such escape.
std::optional<std::string> Unescaped(std::string_view logged) {
  std::string text;
  for (std::size_t i = 0; i < logged.size(); ++i) {
    if (logged[i] != '\\') {
      text += logged[i];
      continue;
    }
    const char kind = i + 1 < logged.size() ? logged[i + 1] : '\0';
    const std::size_t digits = kind == 'x' ? 2 : (kind == 'u' ? 4 : 0);
    const long value = digits == 0 ? -1 : HexNumber(logged, i + 2, digits);
    if (value < 0) return std::nullopt;
    if (kind == 'x') {
      text += static_cast<char>(value);
    } else if (value < 0x800) {
      text += static_cast<char>(0xC0 | (value >> 6));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (value >> 12));
      text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    }
    i += 1 + digits;
  }
  return text;
}

std::string Alphanumeric(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  for (const char c : bytes) out += kAlphabet[static_cast<unsigned char>(c) % 62];
  return out;
}

std::size_t Occurrences(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

void CheckOneLine(const std::string& logged) {
  FUZZ_CHECK(tarnpro::IsValidUtf8(logged));
  for (const char c : logged) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
  }
}

class LogFolder {
 public:
  LogFolder() = default;
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;
  ~LogFolder() { tarnpro::CloseSupportLog(); }

  // What the log file holds after one event of the text.
  std::string LoggedFile(std::string_view text) const {
    std::error_code ec;
    fs::remove(file_, ec);
    tarnpro::OpenSupportLog(tarnpro::Utf8FromPath(file_));
    tarnpro::LogEvent(text);
    tarnpro::CloseSupportLog();
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  ScratchFolder folder_{"tarnpro-log-fuzz-"};
  fs::path file_ = folder_.path() / tarnpro::kSupportLogFileName;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string user = Alphanumeric(input.ConsumeRandomLengthString(16));
  const std::string password = Alphanumeric(input.ConsumeRandomLengthString(16));
  const std::string before = input.ConsumeRandomLengthString(64);
  const std::string text = input.ConsumeRemainingBytesAsString();

  using tarnpro::kSupportLogMaxLine;
  using tarnpro::SupportLogText;
  const std::string logged = SupportLogText(text);
  CheckOneLine(logged);
  FUZZ_CHECK(logged.size() <= 4 * kSupportLogMaxLine);
  const bool plain = text.size() <= kSupportLogMaxLine && text.find('\\') == std::string::npos &&
                     text.find('@') == std::string::npos;
  if (plain) FUZZ_CHECK(Unescaped(logged) == text);

  // A password in an address is left out, wherever the address stands: the
  // line holds it no more often than the same line with the credentials
  // already masked (the text around may spell it, alone or joined to the
  // address's own letters).
  if (password.size() >= 6) {
    const std::string address = "http://" + user + ":" + password + "@proxy.example:3128/";
    const std::string masked = SupportLogText(before + "http://***@proxy.example:3128/" + text);
    const std::string with_address = SupportLogText(before + address + text);
    FUZZ_CHECK(Occurrences(with_address, password) <= Occurrences(masked, password));
    CheckOneLine(with_address);
  }

  // The file: one time stamp, the text as above, one CR LF.
  static const LogFolder folder;
  const std::string file = folder.LoggedFile(text);
  FUZZ_CHECK(file.size() >= 2 && file.ends_with("\r\n"));
  const std::string line = file.substr(0, file.size() - 2);
  CheckOneLine(line);
  FUZZ_CHECK(line.ends_with(logged));
  return 0;
}
