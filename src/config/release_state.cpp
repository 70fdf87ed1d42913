#include "config/release_state.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <random>

#include "base/atomic_replace.h"
#include "base/fs_utf8.h"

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
  if (state.bucket) text += "bucket " + std::to_string(*state.bucket) + "\r\n";
  for (const std::string& key : state.keys) text += "key " + key + "\r\n";
  return text;
}

std::optional<ReleaseState> ParseReleaseState(const std::string& text) {
  ReleaseState state;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (first) {
      if (line != kFirstLine) return std::nullopt;
      first = false;
      continue;
    }
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view kind = line.substr(0, blank);
    const std::string_view value = line.substr(blank + 1);
    if (kind == "serial") {
      state.serial = Number(value);
      if (!state.serial) return std::nullopt;
    } else if (kind == "bucket") {
      const auto bucket = Number(value);
      if (!bucket || *bucket > 99) return std::nullopt;
      state.bucket = static_cast<int>(*bucket);
    } else if (kind == "key") {
      if (value.empty() || value.find(' ') != std::string_view::npos) return std::nullopt;
      state.keys.emplace_back(value);
    } else {
      return std::nullopt;
    }
  }
  if (first) return std::nullopt;
  return state;
}

ReleaseState ReadReleaseState(const std::string& base_folder) {
  try {
    std::ifstream in(PathFromUtf8(base_folder + kReleaseStateFileName), std::ios::binary);
    if (!in) return {};
    std::string text(kMaxStateBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || static_cast<std::size_t>(in.gcount()) > kMaxStateBytes) return {};
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ParseReleaseState(text).value_or(ReleaseState{});
  } catch (...) {
    return {};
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

}  // namespace tarnpro
