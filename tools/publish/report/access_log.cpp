/*
 * Reads access log lines in the common or combined format and the facts that the launcher puts in
 * its user agent. ParseLogLine works from left to right on a view that shrinks as each field is
 * taken, so the order of its calls is the order of the fields. A malformed line gives nullopt
 * instead of an exception. Results are copied into strings and do not depend on the caller's line.
 */
#include "access_log.h"

#include <array>
#include <charconv>

#include "server_layout.h"

namespace tarnpro::publish {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 rounds negative years down instead of
  // towards zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year from 1 March, which is 0. For later months the -3 is added in unsigned
  // arithmetic and wraps round to the right value: March gives 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 counts as year 1969: era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& value) {
  // The whole text must be the number. For "12a" the result is false although value already holds
  // 12, so callers must test the result before using it.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The next blank-separated field; empty at the end.
std::string_view NextField(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const std::size_t end = rest.find(' ');
  const std::string_view field = rest.substr(0, end);
  // The blank after the field stays in rest, and the next call skips it.
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return field;
}

// The next field in double quotes (nginx escapes a quote inside as \x22).
std::optional<std::string_view> NextQuoted(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // On nullopt only leading blanks have been removed, so the caller can still read what follows.
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  const std::size_t end = rest.find('"', 1);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view field = rest.substr(1, end - 1);
  rest.remove_prefix(end + 1);
  return field;
}

// "03/Jan/2027:10:15:02 -0300": the day as written and the UTC time.
bool ParseLogTime(std::string_view text, std::string& day, std::int64_t& time) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The length is tested first, which makes the fixed positions below valid.
  if (text.size() != 26 || text[2] != '/' || text[6] != '/' || text[11] != ':' || text[20] != ' ') {
    return false;
  }
  unsigned d = 0, month = 0, hh = 0, mm = 0, ss = 0, zone = 0;
  std::int64_t y = 0;
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    if (text.substr(3, 3) == kMonths[i]) month = i + 1;
  }
  // A month of 0 means that no name matched. Second 60 is allowed for a leap second.
  if (month == 0 || !ReadNumber(text.substr(0, 2), d) || !ReadNumber(text.substr(7, 4), y) ||
      !ReadNumber(text.substr(12, 2), hh) || !ReadNumber(text.substr(15, 2), mm) ||
      !ReadNumber(text.substr(18, 2), ss) || !ReadNumber(text.substr(22, 4), zone) ||
      (text[21] != '+' && text[21] != '-') || d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 60) {
    return false;
  }
  // The zone is hours and minutes in one number: 0300 gives 3 * 3600 + 0 = 10800 seconds.
  const auto magnitude = static_cast<std::int64_t>(zone / 100 * 3600 + zone % 100 * 60);
  const std::int64_t offset = text[21] == '-' ? -magnitude : magnitude;
  // Subtracting the offset gives UTC: 10:15:02 at -0300 becomes 13:15:02. The day below keeps the
  // log's local date, so late in the evening the two can fall on different days.
  time = DaysFromCivil(y, month, d) * 86400 + hh * 3600 + mm * 60 + ss - offset;
  day = std::string(text.substr(7, 4)) + "-" + (month < 10 ? "0" : "") + std::to_string(month) +
        "-" + std::string(text.substr(0, 2));
  return true;
}

}  // namespace

// Fields are taken strictly in order: address, two ignored fields, time, request, status, bytes,
// and then referrer and agent if present. The time contains a blank, so it is cut out by its
// brackets and not by NextField.
std::optional<LoggedRequest> ParseLogLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  LoggedRequest request;
  std::string_view rest = line;
  request.address = std::string(NextField(rest));
  NextField(rest);  // identity
  NextField(rest);  // user
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (request.address.empty() || rest.empty() || rest.front() != '[') return std::nullopt;
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos ||
      !ParseLogTime(rest.substr(1, close - 1), request.day, request.time)) {
    return std::nullopt;
  }
  rest.remove_prefix(close + 1);
  const auto request_line = NextQuoted(rest);
  if (!request_line) return std::nullopt;
  std::string_view parts = *request_line;
  request.method = std::string(NextField(parts));
  std::string_view target = NextField(parts);
  // Drops the query; without a "?" the npos keeps the whole target.
  target = target.substr(0, target.find('?'));
  request.path = std::string(target);
  if (!ReadNumber(NextField(rest), request.status)) return std::nullopt;
  const std::string_view bytes = NextField(rest);
  // The log writes "-" when no body was sent; request.bytes then keeps its initial value.
  if (bytes != "-" && !ReadNumber(bytes, request.bytes)) return std::nullopt;
  if (NextQuoted(rest)) {  // the referrer: the combined format follows
    const auto agent = NextQuoted(rest);
    if (!agent) return std::nullopt;
    request.agent = std::string(*agent);
  }
  return request;
}

// Expects "TarnPro/VERSION", an optional part in parentheses, then tokens of the form name/value
// such as "bucket/42". Another first token returns the facts as they were initialised. When a name
// is repeated, the last accepted value stands.
AgentFacts ParseAgent(std::string_view agent) {
  AgentFacts facts;
  std::string_view rest = agent;
  const std::string_view first = NextField(rest);
  if (!first.starts_with("TarnPro/")) return facts;
  facts.launcher_version = std::string(first.substr(8));
  facts.versions[2] = facts.launcher_version;
  // The system's name in parentheses comes next.
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.starts_with("(")) {
    // Skipped as a whole because it may contain blanks, whose pieces would be read as tokens.
    // Without a closing parenthesis the rest of the agent is ignored.
    const std::size_t close = rest.find(')');
    rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
  }
  for (std::string_view token = NextField(rest); !token.empty(); token = NextField(rest)) {
    const std::size_t slash = token.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view name = token.substr(0, slash);
    const std::string value(token.substr(slash + 1));
    for (std::size_t i = 0; i < kEntryNames.size(); ++i) {
      // Slot 2 was filled from the first token, and a later token cannot overwrite it.
      if (i != 2 && name == kEntryNames[i]) facts.versions[i] = value;
    }
    int bucket = 0;
    if (name == "bucket" && ReadNumber(value, bucket) && bucket >= 0 && bucket <= 99) {
      facts.bucket = bucket;
    }
    if (name == "last") facts.last_update = value;
    if (name == "id") facts.id = value;
  }
  return facts;
}

// Midnight UTC of a "YYYY-MM-DD" day in seconds since 1970: "1970-01-02" gives 86400. Days written
// by ParseLogTime have this form but follow the log's own time zone.
std::optional<std::int64_t> DayStart(const std::string& day) {
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  if (day.size() != 10 || day[4] != '-' || day[7] != '-' ||
      !ReadNumber(std::string_view(day).substr(0, 4), y) ||
      !ReadNumber(std::string_view(day).substr(5, 2), m) ||
      !ReadNumber(std::string_view(day).substr(8, 2), d) || m < 1 || m > 12 || d < 1 || d > 31) {
    return std::nullopt;
  }
  return DaysFromCivil(y, m, d) * 86400;
}

}  // namespace tarnpro::publish
