// Response heads from any server, and where their redirects lead. The status
// is 0 or three digits; a Content-Length is never negative nor beside chunks;
// the values kept hold no line break nor blanks around them; what is kept
// reads back the same when written out again; a Content-Range that parses
// is ordered and reads back the same. A relative Location stays on the
// request's host, one with a host keeps the request's scheme, and a redirect
// from https:// is allowed only to https://.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "net/http_transport.h"
#include "net/http_url.h"

namespace {

using tarnpro::ContentRange;
using tarnpro::HttpResponseHead;

bool SameHead(const HttpResponseHead& a, const HttpResponseHead& b) {
  return a.status == b.status && a.content_length == b.content_length && a.location == b.location &&
         a.chunked == b.chunked && a.etag == b.etag && a.last_modified == b.last_modified &&
         a.content_range == b.content_range;
}

void CheckKeptValue(const std::string& value) {
  FUZZ_CHECK(value.find('\n') == std::string::npos);
  if (value.empty()) return;
  for (const char edge : {value.front(), value.back()}) {
    FUZZ_CHECK(edge != ' ' && edge != '\t' && edge != '\r');
  }
}

// The head as a server would send what was kept of it.
std::string Written(const HttpResponseHead& head) {
  std::string status = std::to_string(head.status);
  status.insert(0, 3 - status.size(), '0');
  std::string text = "HTTP/1.1 " + status + " X\r\n";
  if (head.content_length)
    text += "Content-Length: " + std::to_string(*head.content_length) + "\r\n";
  if (head.chunked) text += "Transfer-Encoding: chunked\r\n";
  const std::pair<const char*, const std::string*> values[] = {
      {"Location", &head.location},
      {"ETag", &head.etag},
      {"Last-Modified", &head.last_modified},
      {"Content-Range", &head.content_range}};
  for (const auto& [name, value] : values) {
    if (!value->empty()) text += std::string(name) + ": " + *value + "\r\n";
  }
  return text + "\r\n";
}

void CheckContentRange(const std::string& value) {
  const std::optional<ContentRange> range = tarnpro::ParseContentRange(value);
  if (!range) return;
  FUZZ_CHECK(range->first >= 0 && range->first <= range->last);
  if (range->total) FUZZ_CHECK(range->last < *range->total);
  const std::string written = "bytes " + std::to_string(range->first) + "-" +
                              std::to_string(range->last) + "/" +
                              (range->total ? std::to_string(*range->total) : "*");
  const std::optional<ContentRange> again = tarnpro::ParseContentRange(written);
  FUZZ_CHECK(again && again->first == range->first && again->last == range->last &&
             again->total == range->total);
}

std::string NameOf(const std::string& bytes, const char* fallback) {
  std::string name;
  for (const char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.') name += c;
  }
  return name.empty() ? fallback : name;
}

void CheckRedirect(const std::string& request_url, const std::string& location) {
  const std::string target = tarnpro::ResolveLocation(request_url, location);
  const std::string request_host = tarnpro::UrlHost(request_url);
  const bool has_scheme = target == location && location.find(':') != std::string::npos &&
                          location.find(':') < location.find_first_of("/?#");
  if (location.rfind("//", 0) == 0) {
    FUZZ_CHECK(target.rfind(request_url.substr(0, request_url.find(':') + 1), 0) == 0);
  } else if (!has_scheme) {
    FUZZ_CHECK(tarnpro::UrlHost(target) == request_host);
    FUZZ_CHECK(target.rfind(request_url.substr(0, request_url.find("://") + 3), 0) == 0);
  }
  if (tarnpro::IsHttpsUrl(request_url) && tarnpro::RedirectAllowed(request_url, target)) {
    FUZZ_CHECK(tarnpro::IsHttpsUrl(target));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool https = input.ConsumeBool();
  const std::string host = NameOf(input.ConsumeRandomLengthString(16), "upd.example");
  const std::string path = input.ConsumeRandomLengthString(32);
  const std::string raw = input.ConsumeRemainingBytesAsString();

  const HttpResponseHead head = tarnpro::ParseHttpResponseHead(raw);
  FUZZ_CHECK(head.status >= 0 && head.status <= 999);
  if (head.content_length) FUZZ_CHECK(*head.content_length >= 0 && !head.chunked);
  for (const std::string* value :
       {&head.location, &head.etag, &head.last_modified, &head.content_range}) {
    CheckKeptValue(*value);
  }
  FUZZ_CHECK(SameHead(tarnpro::ParseHttpResponseHead(Written(head)), head));
  CheckContentRange(head.content_range);

  // The request path as the launcher sends it: below "/", any bytes but a
  // line break (RequestUrl escapes the rest).
  std::string request_path = "/downloads/" + path;
  for (char& c : request_path) {
    if (c == '\r' || c == '\n') c = '_';
  }
  CheckRedirect((https ? "https://" : "http://") + host + request_path, head.location);
  return 0;
}
