/*
 * Turns the text of a response head and of a Content-Range value into plain fields, and a failure
 * kind into words for a message. The parsers walk string views over the caller's text and copy out
 * what they keep, so results may outlive the input. They share no state and report bad input in
 * the result: status 0, an absent length or nullopt.
 */
#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/ascii_text.h"
#include "net/http_transport.h"

namespace tarnpro {

namespace {

int ParseStatusLine(std::string_view line) {
  // "HTTP/1.1 200 Reason"
  if (line.substr(0, 5) != "HTTP/") return 0;
  // The version between the slash and the first space is not looked at, so "HTTP/2 200" is read
  // too.
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  // substr stops at the end of the line, so a short code such as "20" comes out with fewer than
  // three characters and is refused below.
  const std::string_view code = line.substr(space + 1, 3);
  // Three digits: from_chars alone would take "-12" too.
  if (code.size() != 3 ||
      !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

}  // namespace

HttpResponseHead ParseHttpResponseHead(const std::string& raw) {
  HttpResponseHead head;
  std::string_view rest(raw);
  bool first = true;
  // Once false it stays false: a good Content-Length after a bad one doesn't bring the length
  // back.
  bool length_valid = true;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack its newline. Without this case npos + 1 would wrap to 0 and the loop
    // would start over for ever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first line is used up as the status line even when malformed; the headers after it are
    // still read.
    if (first) {
      head.status = ParseStatusLine(line);
      first = false;
      continue;
    }
    const auto colon = line.find(':');
    // Also passes over the blank line that ends the head.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = TrimBlanks(line.substr(0, colon));
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Length")) {
      std::int64_t length = -1;
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      // The whole value must be a number: "12abc" stops before the end and a number too large for
      // 64 bits sets ec. A repeated header is accepted with the same value, while 10 followed by
      // 20 leaves no length at all.
      if (ec != std::errc() || ptr != value.data() + value.size() || length < 0 ||
          (head.content_length && *head.content_length != length)) {
        length_valid = false;
      } else {
        head.content_length = length;
      }
    } else if (EqualsNoCase(name, "Location")) {
      head.location = std::string(value);
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
      head.chunked = ContainsNoCase(value, "chunked");
    } else if (EqualsNoCase(name, "ETag")) {
      head.etag = std::string(value);
    } else if (EqualsNoCase(name, "Last-Modified")) {
      head.last_modified = std::string(value);
    } else if (EqualsNoCase(name, "Content-Range")) {
      head.content_range = std::string(value);
    }
  }
  // A chunked body's length is told by its chunks, never by Content-Length.
  if (!length_valid || head.chunked) head.content_length.reset();
  return head;
}

// "bytes 0-99/400" gives first 0, last 99 and total 400. Both ends are inclusive, so "5-5" is one
// byte.
std::optional<ContentRange> ParseContentRange(const std::string& value) {
  std::string_view text = TrimBlanks(value);
  if (text.size() < 6 || !EqualsNoCase(text.substr(0, 6), "bytes ")) return std::nullopt;
  text = TrimBlanks(text.substr(6));
  // Takes a number off the front of text, which the steps below rely on to find the next separator
  // there. from_chars reads a minus sign, hence the check for negative numbers.
  const auto read_number = [&text](std::int64_t& number) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || ptr == text.data() || number < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(ptr - text.data()));
    return true;
  };
  ContentRange range;
  if (!read_number(range.first) || text.empty() || text.front() != '-') return std::nullopt;
  text.remove_prefix(1);
  if (!read_number(range.last) || text.empty() || text.front() != '/') return std::nullopt;
  text.remove_prefix(1);
  if (range.last < range.first) return std::nullopt;
  if (text == "*") return range;
  std::int64_t total = 0;
  // Nothing may follow the total, and last must lie below it: 0-399/400 passes, 0-400/400 doesn't.
  if (!read_number(total) || !text.empty() || range.last >= total) return std::nullopt;
  range.total = total;
  return range;
}

std::string HttpFailureText(HttpFailure failure, const std::string& system_text) {
  // Stays as it is for kOther.
  const char* kind = "failed";
  switch (failure) {
    case HttpFailure::kRefused:
      kind = "connection refused";
      break;
    case HttpFailure::kNameNotResolved:
      kind = "name not resolved";
      break;
    case HttpFailure::kTimedOut:
      kind = "no answer in time";
      break;
    case HttpFailure::kOther:
      break;
  }
  return system_text.empty() ? kind : std::string(kind) + " (" + system_text + ")";
}

}  // namespace tarnpro
