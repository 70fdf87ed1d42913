#include "config/installation_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <vector>

#include "base/ascii_text.h"
#include "base/atomic_replace.h"
#include "base/fs_utf8.h"
#include "base/hex_text.h"
#include "base/text_lines.h"
#include "base/whole_file.h"

namespace tarnpro {

namespace {

constexpr const char* kFirstLine = "TarnPro instalacao 1";
constexpr std::size_t kMaxFileBytes = 16 * 1024;

bool IsId(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A word of lower-case letters: what an outcome is, and all a header may carry.
bool IsWord(std::string_view text) {
  return !text.empty() && text.size() <= 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool Write(const std::string& base_folder, const InstallationFacts& facts) {
  try {
    WriteFileAtomically(base_folder + kInstallationFileName, InstallationFileText(facts));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string InstallationFileText(const InstallationFacts& facts) {
  std::string text = std::string(kFirstLine) + "\r\n";
  if (!facts.id.empty()) text += "id " + facts.id + "\r\n";
  if (!facts.last.empty()) text += "last " + facts.last + "\r\n";
  return text;
}

InstallationFacts ParseInstallationFile(const std::string& text) {
  const std::vector<std::string_view> lines = NonBlankTrimmedLines(text);
  if (lines.empty() || lines.front() != kFirstLine) return {};
  InstallationFacts facts;
  for (const std::string_view line : std::span(lines).subspan(1)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string_view kind = line.substr(0, blank);
    const std::string_view value = TrimBlanks(line.substr(blank + 1));
    if (kind == "id" && IsId(value)) facts.id = std::string(value);
    if (kind == "last" && IsWord(value)) facts.last = std::string(value);
  }
  return facts;
}

InstallationFacts ReadInstallationFacts(const std::string& base_folder) {
  try {
    const std::string path = base_folder + kInstallationFileName;
    if (!FileExists(path)) return {};
    return ParseInstallationFile(ReadWholeFile(path, static_cast<std::int64_t>(kMaxFileBytes)));
  } catch (...) {
    return {};
  }
}

InstallationFacts InstallationFactsWithId(const std::string& base_folder) {
  InstallationFacts facts = ReadInstallationFacts(base_folder);
  if (!facts.id.empty()) return facts;
  facts.id = DrawInstallationId();
  if (!Write(base_folder, facts)) facts.id.clear();
  return facts;
}

bool RecordLastUpdate(const std::string& base_folder, const std::string& outcome_word) {
  InstallationFacts facts = ReadInstallationFacts(base_folder);
  const InstallationFacts before = facts;
  if (facts.id.empty()) facts.id = DrawInstallationId();
  facts.last = IsWord(outcome_word) ? outcome_word : "";
  return facts == before || Write(base_folder, facts);
}

std::string DrawInstallationId() {
  std::array<char, 16> bytes{};
  try {
    std::random_device source;
    std::uniform_int_distribution<int> byte(0, 255);
    for (char& b : bytes) b = static_cast<char>(byte(source));
  } catch (...) {
    // No random device: the clock and the address space still tell apart
    // installations that start at different instants.
    std::mt19937_64 fallback(static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    for (char& b : bytes) b = static_cast<char>(fallback() & 0xff);
  }
  return HexText(std::string_view(bytes.data(), bytes.size()));
}

}  // namespace tarnpro
