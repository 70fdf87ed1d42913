#include "base/ini_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/ascii_text.h"
#include "base/atomic_replace.h"
#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/text_encoding.h"
#include "base/whole_file.h"

namespace tarnpro {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool IsBlankOrControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

std::string_view Trim(std::string_view text) { return TrimIf(text, IsBlankOrControl); }

// Position of the "]" that closes a section line: the first one followed by
// nothing, or by nothing but blanks and a comment ("[A] ; note"). kNone when
// the trimmed line is no section line.
std::size_t SectionEnd(std::string_view text) {
  if (text.size() < 2 || text.front() != '[') return kNone;
  for (std::size_t close = text.find(']'); close != std::string_view::npos;
       close = text.find(']', close + 1)) {
    const std::string_view rest = Trim(text.substr(close + 1));
    if (rest.empty() || rest.front() == ';') return close;
  }
  return kNone;
}

enum class LineKind { kBlank, kComment, kSection, kEntry, kOther };

struct Line {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // entry value, trimmed
  std::size_t equals = 0;  // position of the first "=" of an entry
};

Line Classify(const std::string& raw) {
  Line line;
  const std::string_view text = Trim(raw);
  if (text.empty()) {
    line.kind = LineKind::kBlank;
  } else if (text.front() == ';') {
    line.kind = LineKind::kComment;
  } else if (const std::size_t close = SectionEnd(text); close != kNone) {
    line.kind = LineKind::kSection;
    line.name = Trim(text.substr(1, close - 1));
  } else if (const auto equals = raw.find('='); equals != std::string::npos) {
    const std::string_view name = Trim(std::string_view(raw).substr(0, equals));
    if (!name.empty()) {
      line.kind = LineKind::kEntry;
      line.name = name;
      line.value = Trim(std::string_view(raw).substr(equals + 1));
      line.equals = equals;
    }
  }
  return line;
}

// Splits at CR LF, LF and lone CR; a final line break ends the last line
// rather than starting an empty one.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Index of the first entry line of key within a section of that name, or kNone.
std::size_t FindEntry(const std::vector<std::string>& lines, std::string_view section,
                      std::string_view key) {
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line line = Classify(lines[i]);
    if (line.kind == LineKind::kSection) {
      inside = EqualsNoCase(line.name, section);
    } else if (inside && line.kind == LineKind::kEntry && EqualsNoCase(line.name, key)) {
      return i;
    }
  }
  return kNone;
}

// Where a new key of the section goes: after the section's last entry (or
// its header when it has none), so that comments and blank lines leading to
// the next section stay with it. kNone when the section is absent.
std::size_t NewKeyPosition(const std::vector<std::string>& lines, std::string_view section) {
  std::size_t header = kNone;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line line = Classify(lines[i]);
    if (line.kind == LineKind::kSection && EqualsNoCase(line.name, section)) {
      header = i;
      break;
    }
  }
  if (header == kNone) return kNone;
  std::size_t last = header;
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    const Line line = Classify(lines[i]);
    if (line.kind == LineKind::kSection) break;
    if (line.kind == LineKind::kEntry) last = i;
  }
  return last + 1;
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

void CheckName(const std::string& name, const char* what) {
  if (name.empty() || Trim(name).size() != name.size() || HasControlCharacter(name)) {
    throw Error(std::string("Invalid settings ") + what + " name \"" + name + "\"");
  }
}

void CheckArguments(const std::string& section, const std::string& key, const std::string& value) {
  CheckName(section, "section");
  // "A];x" would read back as section "A" with a comment.
  const std::string header = "[" + section + "]";
  if (const Line line = Classify(header); line.kind != LineKind::kSection || line.name != section) {
    throw Error("Invalid settings section name \"" + section + "\"");
  }
  CheckName(key, "key");
  if (key.find('=') != std::string::npos || key.front() == ';' || key.front() == '[') {
    throw Error("Invalid settings key name \"" + key + "\"");
  }
  if (value.find_first_of("\r\n") != std::string::npos) {
    throw Error("Invalid value for settings key \"" + key + "\": it holds a line break");
  }
}

// A settings file not written yet reads as empty.
std::string SettingsFileText(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(PathFromUtf8(path), ec);
  if (status.type() == std::filesystem::file_type::not_found) return {};
  return ReadWholeFile(path);
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  IniFile parsed = FromText(SettingsFileText(path_));
  lines_ = std::move(parsed.lines_);
  encoding_ = parsed.encoding_;
}

IniFile IniFile::FromText(const std::string& text) {
  IniFile ini;
  std::string_view body = text;
  std::string decoded;
  if (body.starts_with(kByteOrderMark)) {
    ini.encoding_ = Encoding::kUtf8WithMark;
    body.remove_prefix(kByteOrderMark.size());
  } else if (body.starts_with(kUtf16LeMark) || body.starts_with(kUtf16BeMark)) {
    const bool little_endian = body.starts_with(kUtf16LeMark);
    ini.encoding_ = little_endian ? Encoding::kUtf16Le : Encoding::kUtf16Be;
    body.remove_prefix(kUtf16LeMark.size());
    std::u16string units;
    for (std::size_t i = 0; i + 1 < body.size(); i += 2) {
      const auto first = static_cast<unsigned char>(body[i]);
      const auto second = static_cast<unsigned char>(body[i + 1]);
      units += static_cast<char16_t>(little_endian ? first | (second << 8) : (first << 8) | second);
    }
    decoded = Utf8FromUtf16(units);
    body = decoded;
  } else if (!IsValidUtf8(body)) {
    // Written by an older editor in the system's code page.
    ini.encoding_ = Encoding::kAnsi;
  }
  ini.lines_ = SplitLines(body);
  return ini;
}

std::string IniFile::FromFileText(std::string_view text) const {
  return encoding_ == Encoding::kAnsi ? Utf8FromAnsi(text) : std::string(text);
}

std::optional<std::string> IniFile::FileTextOf(const std::string& text) const {
  if (encoding_ == Encoding::kAnsi) return AnsiFromUtf8(text);
  // Bytes that are not UTF-8 would make the whole file read as ANSI later.
  if (!IsValidUtf8(text)) return std::nullopt;
  return text;
}

std::string IniFile::ToFileText(const std::string& text) const {
  std::optional<std::string> bytes = FileTextOf(text);
  if (!bytes) {
    throw Error("Cannot write \"" + text + "\" in the code page of the settings file \"" + path_ +
                "\"");
  }
  return *std::move(bytes);
}

std::optional<std::string> IniFile::Read(const std::string& section, const std::string& key) const {
  // A name the file's code page has no bytes for cannot stand in the file.
  const std::optional<std::string> file_section = FileTextOf(section);
  const std::optional<std::string> file_key = FileTextOf(key);
  if (!file_section || !file_key) return std::nullopt;
  const std::size_t index = FindEntry(lines_, *file_section, *file_key);
  if (index == kNone) return std::nullopt;
  return FromFileText(Classify(lines_[index]).value);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& default_value) const {
  return Read(section, key).value_or(default_value);
}

void IniFile::Write(const std::string& utf8_section, const std::string& utf8_key,
                    const std::string& utf8_value) {
  CheckArguments(utf8_section, utf8_key, utf8_value);
  const std::string section = ToFileText(utf8_section);
  const std::string key = ToFileText(utf8_key);
  const std::string value = ToFileText(utf8_value);
  if (const std::size_t index = FindEntry(lines_, section, key); index != kNone) {
    // Keep the line up to the old value, so name, case and spacing stay.
    std::string& raw = lines_[index];
    const Line line = Classify(raw);
    std::size_t keep = line.equals + 1;
    if (!line.value.empty()) keep = static_cast<std::size_t>(line.value.data() - raw.data());
    raw = raw.substr(0, keep) + value;
    return;
  }
  std::string entry = key + "=" + value;
  if (const std::size_t position = NewKeyPosition(lines_, section); position != kNone) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
    return;
  }
  while (!lines_.empty() && Classify(lines_.back()).kind == LineKind::kBlank) lines_.pop_back();
  if (!lines_.empty()) lines_.emplace_back();
  lines_.push_back("[" + section + "]");
  lines_.push_back(std::move(entry));
}

std::string IniFile::Text() const {
  std::string text;
  if (encoding_ == Encoding::kUtf8WithMark) text += kByteOrderMark;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  if (encoding_ != Encoding::kUtf16Le && encoding_ != Encoding::kUtf16Be) return text;
  const bool little_endian = encoding_ == Encoding::kUtf16Le;
  std::string bytes(little_endian ? kUtf16LeMark : kUtf16BeMark);
  for (const char16_t unit : Utf16FromUtf8(text)) {
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    bytes += little_endian ? low : high;
    bytes += little_endian ? high : low;
  }
  return bytes;
}

void IniFile::Save() const {
  if (path_.empty()) throw Error("Settings parsed from text have no file to save to");
  WriteFileAtomically(path_, Text());
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  Write(section, key, value);
  Save();
}

}  // namespace tarnpro
