#include "config/release_state.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <vector>

#include "base/ascii_text.h"
#include "base/atomic_replace.h"
#include "base/fs_utf8.h"
#include "base/text_encoding.h"
#include "base/text_lines.h"
#include "base/whole_file.h"

namespace tarnpro {

namespace {

constexpr const char* kFirstLine = "TarnPro estado 1";
// A state file is a few short lines; anything much larger is not one.
constexpr std::size_t kMaxStateBytes = 64 * 1024;

std::optional<std::int64_t> Number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text[0] == '-' || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string ReleaseStateText(const ReleaseState& state) {
  std::string text = std::string(kFirstLine) + "\r\n";
  if (state.serial) text += "serial " + std::to_string(*state.serial) + "\r\n";
  if (state.digest) text += "digest " + *state.digest + "\r\n";
  if (state.bucket) text += "bucket " + std::to_string(*state.bucket) + "\r\n";
  for (const std::string& key : state.keys) text += "key " + key + "\r\n";
  return text;
}

namespace {

// The text as UTF-8: a UTF-8 byte order mark dropped, UTF-16 with its byte
// order mark converted (as Notepad may save a file).
std::string WithoutByteOrderMark(const std::string& bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
  const bool little = bytes.starts_with("\xFF\xFE");
  if (!little && !bytes.starts_with("\xFE\xFF")) return bytes;
  std::u16string units;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(little ? a | (b << 8) : (a << 8) | b);
  }
  return Utf8FromUtf16(units);
}

bool IsHexDigest(std::string_view text) {
  return text.size() == 128 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::optional<ReleaseState> ParseReleaseState(const std::string& bytes) {
  const std::string text = WithoutByteOrderMark(bytes);
  const std::vector<std::string_view> lines = NonBlankTrimmedLines(text);
  if (lines.empty() || lines.front() != kFirstLine) return std::nullopt;
  ReleaseState state;
  for (const std::string_view line : std::span(lines).subspan(1)) {
    const std::size_t blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view kind = line.substr(0, blank);
    const std::string_view value = TrimBlanks(line.substr(blank + 1));
    if (kind == "digest") {
      if (!IsHexDigest(value) || state.digest) return std::nullopt;
      state.digest = std::string(value);
    } else if (kind == "serial") {
      state.serial = Number(value);
      if (!state.serial) return std::nullopt;
    } else if (kind == "bucket") {
      const auto bucket = Number(value);
      if (!bucket || *bucket > 99) return std::nullopt;
      state.bucket = static_cast<int>(*bucket);
    } else if (kind == "key") {
      if (value.empty() || value.find_first_of(" \t") != std::string_view::npos)
        return std::nullopt;
      state.keys.emplace_back(value);
    } else {
      return std::nullopt;
    }
  }
  return state;
}

ReleaseState ReadReleaseState(const std::string& base_folder) {
  ReleaseState unreadable;
  unreadable.unreadable = true;
  try {
    const auto path = PathFromUtf8(base_folder + kReleaseStateFileName);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return ec ? unreadable : ReleaseState{};
    const std::string text = ReadWholeFile(base_folder + kReleaseStateFileName,
                                           static_cast<std::int64_t>(kMaxStateBytes));
    return ParseReleaseState(text).value_or(unreadable);
  } catch (...) {
    return unreadable;
  }
}

void WriteReleaseState(const std::string& base_folder, const ReleaseState& state) {
  WriteFileAtomically(base_folder + kReleaseStateFileName, ReleaseStateText(state));
}

int DrawRolloutBucket() {
  std::uniform_int_distribution<int> bucket(0, 99);
  try {
    std::random_device source;
    return bucket(source);
  } catch (...) {
    // No random device: the clock still spreads installations apart.
    std::minstd_rand fallback(static_cast<unsigned>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    return bucket(fallback);
  }
}

int StableRolloutBucket(const std::string& machine_name, const std::string& base_folder) {
  // FNV-1a over the machine's name and the folder as Windows compares it.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : AsciiLowered(machine_name) + "\n" + AsciiLowered(base_folder)) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return static_cast<int>(hash % 100);
}

}  // namespace tarnpro
