/*
 * Checks how a Location value is read against a request URL, and how a raw response head becomes a
 * status, length, location and chunked flag. The heads are plain strings, so no connection is
 * needed. One head variable is assigned anew for each parse, so a check must stand right after the
 * parse it belongs to.
 */
#include "net/http_url.h"

#include <gtest/gtest.h>

#include "net/http_transport.h"

namespace tarnpro {
namespace {

TEST(ResolveLocation, AgainstTheRequestUrl) {
  // The port, the two folders and the query are there so that each case shows which parts of the
  // request URL survive.
  const std::string base = "http://h:81/downloads/tarnpro/a.zip?x=1";
  struct Case {
    const char* location;
    const char* url;
  };
  const Case cases[] = {
      {"http://other/b.zip", "http://other/b.zip"},
      {"HTTP://Other:8/b", "HTTP://Other:8/b"},
      {"//mirror/c.zip", "http://mirror/c.zip"},
      {"/files/d.zip", "http://h:81/files/d.zip"},
      {"e.zip", "http://h:81/downloads/tarnpro/e.zip"},
      {"../f.zip", "http://h:81/downloads/tarnpro/../f.zip"},
      {"?y=2", "http://h:81/downloads/tarnpro/a.zip?y=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveLocation(base, c.location), c.url) << c.location;
  // Without a path the folder falls back to "/", which keeps "g" from running into the port.
  EXPECT_EQ(ResolveLocation("http://h:81", "g"), "http://h:81/g");
}

TEST(ParseHttpResponseHead, StatusLengthLocationChunks) {
  HttpResponseHead head = ParseHttpResponseHead(
      "HTTP/1.1 302 Found\r\ncontent-length:  12 \r\nLOCATION: /next\r\n\r\n");
  EXPECT_EQ(head.status, 302);
  EXPECT_EQ(head.content_length, 12);
  EXPECT_EQ(head.location, "/next");
  EXPECT_FALSE(head.chunked);

  // Stray CRs around a value are dropped like blanks.
  head = ParseHttpResponseHead("HTTP/1.1 302 Found\r\nLocation: \r\r /x\r\r\n\r\n");
  EXPECT_EQ(head.location, "/x");

  // 64-bit lengths.
  head = ParseHttpResponseHead("HTTP/1.0 200 OK\r\nContent-Length: 5368709120\r\n\r\n");
  // This is 5 * 2^30, more than 32 bits hold; cut to 32 bits it would read 1073741824.
  EXPECT_EQ(head.content_length, std::int64_t{5368709120});

  // A chunked body has no length, whatever is announced.
  head = ParseHttpResponseHead(
      "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nTransfer-Encoding: Chunked\r\n\r\n");
  EXPECT_TRUE(head.chunked);
  EXPECT_FALSE(head.content_length);

  // Malformed, negative or contradicting lengths count as none.
  for (const char* bad : {"abc", "-5", "12x", "1, 2"}) {
    head = ParseHttpResponseHead(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + bad + "\r\n");
    EXPECT_FALSE(head.content_length) << bad;
  }
  // Two lengths that differ cancel each other: neither the first nor the last wins.
  head = ParseHttpResponseHead("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n");
  EXPECT_FALSE(head.content_length);

  EXPECT_EQ(ParseHttpResponseHead("garbage\r\n\r\n").status, 0);
  // Each fails in its own way: too few digits, a sign within three characters, a letter among the
  // digits.
  for (const char* bad : {"HTTP/1.1 20\r\n", "HTTP/1.1 -12 x\r\n", "HTTP/1.1 2a0\r\n"}) {
    EXPECT_EQ(ParseHttpResponseHead(bad).status, 0) << bad;
  }
}

}  // namespace
}  // namespace tarnpro
