/*
 * Reads a release file's text into a ReleaseFile value, writes such a value back as text, and
 * looks things up in it. ParseRelease cuts the text into lines and each line into words, picks a
 * branch by the first word and adds an item once its fields pass the checks. Its repeat checks for
 * rollouts, patches and reverts use the same lookups that callers get. ReleaseText emits the kinds
 * in one fixed order, so text it wrote comes back identical after parsing and writing again. The
 * two time functions convert the published date between seconds and text.
 */
#include "formats/release_file.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <utility>

#include "base/error.h"

namespace tarnpro {

namespace {

constexpr const char* kFirstLine = "TarnPro release 1";

// Cuts at every single blank and merges none, so "key  RWQ" with two blanks gives "key", "" and
// "RWQ", which then fails the word count. An empty line gives one empty word, so the result has at
// least one element.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    words.push_back(line.substr(start, end - start));
    // After the last word this is size() + 1, which ends the loop. A line that ends in a blank
    // still gets one more round and yields a final empty word.
    start = end + 1;
  }
  return words;
}

// A decimal number of at most 18 digits, nothing else.
std::optional<std::int64_t> Number(const std::string& text) {
  // Eighteen digits stay below the int64 limit of about 9.2e18, so the conversion cannot overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end must be compared to
  // refuse "12x". It takes a minus by itself, hence the test of text[0], which also refuses "-0";
  // a plus is already an error to it.
  if (error != std::errc() || end != text.data() + text.size() || text[0] == '-') {
    return std::nullopt;
  }
  return value;
}

bool IsDigest(const std::string& text) {
  // Upper-case digits are refused because digests are compared as plain strings in Accepts: one
  // digest must have one spelling.
  return text.size() == 128 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A word that may stand in a line: printable ASCII without blanks.
bool IsWord(const std::string& text) {
  // Bytes above 127 fail whether char is signed or not: as negative values they are not above the
  // blank, as positive ones not below 127.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
}

std::optional<ReleaseRollout> ParseRolloutLine(const std::vector<std::string>& words) {
  if (words.size() != 4 || !IsWord(words[1]) || !IsWord(words[2])) return std::nullopt;
  // Percent starts at 0, so a halted rollout reads back with 0, whatever percentage it had before
  // it was halted.
  ReleaseRollout rollout{words[1], words[2], 0, false};
  if (words[3] == "halted") {
    rollout.halted = true;
    return rollout;
  }
  // At least one digit must stand before the sign: "%" alone stops here, while "5%" passes "5" on
  // to Number.
  if (words[3].size() < 2 || words[3].back() != '%') return std::nullopt;
  const auto percent = Number(words[3].substr(0, words[3].size() - 1));
  if (!percent || *percent > 100) return std::nullopt;
  rollout.percent = static_cast<int>(*percent);
  return rollout;
}

// delta ENTRY FROM TO PATCH_SIZE PATCH_HEX SOURCE_SIZE SOURCE_HEX TARGET_SIZE TARGET_HEX
// (delta2: the same fields)
std::optional<ReleaseDelta> ParseDeltaLine(const std::vector<std::string>& words) {
  // The kind and nine fields. The exact count also makes every index used below valid.
  if (words.size() != 10) return std::nullopt;
  for (std::size_t i = 1; i <= 3; ++i) {
    if (!IsWord(words[i])) return std::nullopt;
  }
  const auto patch_size = Number(words[4]);
  const auto source_size = Number(words[6]);
  const auto target_size = Number(words[8]);
  if (!patch_size || !source_size || !target_size || !IsDigest(words[5]) || !IsDigest(words[7]) ||
      !IsDigest(words[9])) {
    return std::nullopt;
  }
  // The values follow the member order of ReleaseDelta, so moving a member there changes what is
  // filled in here. The format comes from the kind word, since no field of the line states it.
  return ReleaseDelta{
      words[1],     words[2], words[3],     *patch_size, words[5],
      *source_size, words[7], *target_size, words[9],    words[0] == "delta2" ? 2 : 1};
}

}  // namespace

// Matches all four values, so the plain and the executable-aware patch of one step are separate
// items. The pointer refers into deltas and is invalid once that vector grows or the ReleaseFile
// is gone; the other lookups have the same limit.
const ReleaseDelta* ReleaseFile::Delta(const std::string& entry, const std::string& from,
                                       const std::string& to, int format) const {
  const auto found = std::find_if(deltas.begin(), deltas.end(), [&](const ReleaseDelta& d) {
    return d.entry == entry && d.from == from && d.to == to && d.format == format;
  });
  return found == deltas.end() ? nullptr : &*found;
}

// Searches files alone. A path listed just in previous_files gives nullptr here, although Accepts
// may take its bytes.
const ReleaseFileEntry* ReleaseFile::File(const std::string& path) const {
  const auto found = std::find_if(files.begin(), files.end(),
                                  [&](const ReleaseFileEntry& file) { return file.path == path; });
  return found == files.end() ? nullptr : &*found;
}

const ReleaseRollout* ReleaseFile::Rollout(const std::string& entry,
                                           const std::string& version) const {
  const auto found = std::find_if(rollouts.begin(), rollouts.end(), [&](const ReleaseRollout& r) {
    return r.entry == entry && r.version == version;
  });
  return found == rollouts.end() ? nullptr : &*found;
}

// Path, size and digest must all match within one entry. The new size with the previous digest is
// refused, even though each value is listed somewhere.
bool ReleaseFile::Accepts(const std::string& path, std::int64_t size,
                          const std::string& blake2b_hex) const {
  const auto matches = [&](const ReleaseFileEntry& file) {
    return file.path == path && file.size == size && file.blake2b_hex == blake2b_hex;
  };
  return std::any_of(files.begin(), files.end(), matches) ||
         std::any_of(previous_files.begin(), previous_files.end(), matches);
}

ReleaseRollout* ReleaseFile::Rollout(const std::string& entry, const std::string& version) {
  // as_const selects the const overload; without it this function would call itself without end.
  // Casting const away is valid because this object is not const here.
  return const_cast<ReleaseRollout*>(std::as_const(*this).Rollout(entry, version));
}

const ReleaseRevert* ReleaseFile::Revert(const std::string& entry) const {
  const auto found = std::find_if(reverts.begin(), reverts.end(),
                                  [&](const ReleaseRevert& r) { return r.entry == entry; });
  return found == reverts.end() ? nullptr : &*found;
}

// Writes the fields unchecked, so the caller must supply values the parser takes: a blank inside a
// path, for example, would add a word and make ParseRelease refuse the line.
std::string ReleaseText(const ReleaseFile& release) {
  std::string text = std::string(kFirstLine) + "\r\n";
  text += "serial " + std::to_string(release.serial) + "\r\n";
  text += "published " + UtcTimeText(release.published) + "\r\n";
  text += "format " + std::to_string(kReleaseFormat) + "\r\n";
  text += "channel " + release.channel + "\r\n";
  // An unset value writes no line, which keeps "not said" distinct from a stated "off" when the
  // text is read back.
  if (release.background)
    text += std::string("background ") + (*release.background ? "on" : "off") + "\r\n";
  for (const ReleaseFileEntry& file : release.files) {
    text += "file " + file.path + " " + std::to_string(file.size) + " " + file.blake2b_hex + "\r\n";
  }
  for (const ReleaseFileEntry& file : release.previous_files) {
    text += "previous-file " + file.path + " " + std::to_string(file.size) + " " +
            file.blake2b_hex + "\r\n";
  }
  for (const ReleaseRollout& rollout : release.rollouts) {
    // Halted takes the place of the percentage, so a percent set beside it is not written.
    text += "rollout " + rollout.entry + " " + rollout.version + " " +
            (rollout.halted ? std::string("halted") : std::to_string(rollout.percent) + "%") +
            "\r\n";
  }
  for (const ReleaseDelta& d : release.deltas) {
    text += (d.format == 2 ? "delta2 " : "delta ") + d.entry + " " + d.from + " " + d.to + " " +
            std::to_string(d.patch_size) + " " + d.patch_hex + " " + std::to_string(d.source_size) +
            " " + d.source_hex + " " + std::to_string(d.target_size) + " " + d.target_hex + "\r\n";
  }
  for (const ReleaseRevert& revert : release.reverts) {
    text += "revert " + revert.entry + " " + revert.version + "\r\n";
  }
  for (const std::string& key : release.keys) text += "key " + key + "\r\n";
  for (const std::string& key : release.next_keys) text += "next-key " + key + "\r\n";
  return text;
}

// Lines after the first may come in any order, and the first fault ends the reading with an Error.
// A caller therefore gets a complete ReleaseFile or none.
ReleaseFile ParseRelease(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its line end. When the text does end in LF, start equals size()
    // afterwards and no empty extra line is added.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  if (lines.empty() || lines[0] != kFirstLine) {
    throw Error("not a release file (the first line is not \"" + std::string(kFirstLine) + "\")");
  }
  ReleaseFile release;
  bool has_serial = false;
  bool has_date = false;
  bool has_format = false;
  bool has_channel = false;
  for (std::size_t index = 1; index < lines.size(); ++index) {
    const std::vector<std::string> words = Words(lines[index]);
    const std::string& kind = words[0];
    const auto fault = [&](const std::string& what) {
      return Error("release file line " + std::to_string(index + 1) + ": " + what);
    };
    if (kind == "format") {
      const auto format = words.size() == 2 ? Number(words[1]) : std::nullopt;
      // The flag catches a second line even when it repeats the same number. A missing format line
      // is not checked at the end, as it means format 1.
      if (!format || *format < 1 || has_format) throw fault("a format number, once");
      if (*format > kReleaseFormat) {
        throw fault("format " + words[1] + ", this program reads up to " +
                    std::to_string(kReleaseFormat));
      }
      has_format = true;
    } else if (kind == "serial") {
      // The word count is tested first, because a bare "serial" has no words[1].
      const auto serial = words.size() == 2 ? Number(words[1]) : std::nullopt;
      if (!serial || has_serial) throw fault("a serial number, once");
      release.serial = *serial;
      has_serial = true;
    } else if (kind == "published") {
      const auto when = words.size() == 2 ? ParseUtcTime(words[1]) : std::nullopt;
      if (!when || has_date) throw fault("a date YYYY-MM-DDThh:mm:ssZ, once");
      release.published = *when;
      has_date = true;
    } else if (kind == "channel") {
      if (words.size() != 2 || !IsWord(words[1]) || has_channel) throw fault("channel NAME, once");
      release.channel = words[1];
      has_channel = true;
    } else if (kind == "background") {
      const bool known = words.size() == 2 && (words[1] == "on" || words[1] == "off");
      // The optional doubles as the "seen" flag: it holds a value after the first line, be it on
      // or off.
      if (!known || release.background) throw fault("background on (or off), once");
      release.background = words[1] == "on";
    } else if (kind == "file" || kind == "previous-file") {
      const bool previous = kind == "previous-file";
      // Repeats are sought within the chosen list, so one path may stand in both, once with its
      // new bytes and once with its previous ones.
      std::vector<ReleaseFileEntry>& list = previous ? release.previous_files : release.files;
      const auto size = words.size() == 4 ? Number(words[2]) : std::nullopt;
      const bool repeated = std::any_of(
          list.begin(), list.end(), [&](const ReleaseFileEntry& f) { return f.path == words[1]; });
      if (!size || !IsWord(words[1]) || !IsDigest(words[3]) || repeated) {
        throw fault(kind + " PATH SIZE BLAKE2B-512, each path once");
      }
      list.push_back({words[1], *size, words[3]});
    } else if (kind == "rollout") {
      const auto rollout = ParseRolloutLine(words);
      // Entry and version alone decide a repeat: "rollout A 1 5%" followed by "rollout A 1 halted"
      // is refused at the second line.
      if (!rollout || release.Rollout(rollout->entry, rollout->version)) {
        throw fault("rollout ENTRY VERSION PERCENT% (or halted), each version once");
      }
      release.rollouts.push_back(*rollout);
    } else if (kind == "delta" || kind == "delta2") {
      const auto delta = ParseDeltaLine(words);
      // The format is passed explicitly because the default of 1 would compare a delta2 line with
      // the plain patches and miss its own repeats.
      if (!delta || release.Delta(delta->entry, delta->from, delta->to, delta->format)) {
        throw fault(kind + " ENTRY FROM TO and three SIZE BLAKE2B-512 pairs, each patch once");
      }
      release.deltas.push_back(*delta);
    } else if (kind == "revert") {
      // Only the entry is compared, so a second revert of it is refused even when it names another
      // version.
      if (words.size() != 3 || !IsWord(words[1]) || !IsWord(words[2]) || release.Revert(words[1])) {
        throw fault("revert ENTRY VERSION, each entry once");
      }
      release.reverts.push_back({words[1], words[2]});
    } else if (kind == "key" || kind == "next-key") {
      // Several keys of either kind are kept in line order. This is the last kind tested: anything
      // else, an empty line included, falls through and is ignored.
      if (words.size() != 2 || !IsWord(words[1])) throw fault(kind + " BASE64");
      (kind == "key" ? release.keys : release.next_keys).push_back(words[1]);
    }
  }
  // Can be judged only after the last line, since order is free. Channel and background need no
  // such check, as their initial values stand for a missing line.
  if (!has_serial || !has_date) throw Error("release file without serial or date");
  // Keys announced by next-key lines do not count here.
  if (release.keys.empty()) throw Error("release file without a key");
  return release;
}

std::string UtcTimeText(std::int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds when{seconds{unix_seconds}};
  // floor rounds towards the earlier day, so the time of day is not negative before 1970 either:
  // -1 gives day -1 and 23:59:59.
  const sys_days day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{when - day};
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::optional<std::int64_t> ParseUtcTime(const std::string& text) {
  using namespace std::chrono;
  const auto field = [&text](std::size_t at, std::size_t length) {
    // Number refuses signs, blanks and letters, so -1 can only mean a bad field.
    return Number(text.substr(at, length)).value_or(-1);
  };
  // The length is tested first, which makes the fixed positions valid to read.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const std::int64_t y = field(0, 4), mo = field(5, 2), d = field(8, 2);
  const std::int64_t h = field(11, 2), mi = field(14, 2), s = field(17, 2);
  const year_month_day date{year{static_cast<int>(y)}, month{static_cast<unsigned>(mo)},
                            day{static_cast<unsigned>(d)}};
  // A year of -1 is valid to chrono, so a bad year field needs its own test. date.ok() refuses
  // days the month lacks, such as 31 February; hour 24 and second 60 are refused as well.
  if (y < 0 || !date.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) {
    return std::nullopt;
  }
  // Dividing by seconds{1} turns the day count into seconds: 2000-02-29 is day 11016, which gives
  // 951782400.
  return sys_days{date}.time_since_epoch() / seconds{1} + h * 3600 + mi * 60 + s;
}

}  // namespace tarnpro
