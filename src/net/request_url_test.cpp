/*
 * Table tests for two escaping steps that work in sequence: PathForUrl makes a file path fit to
 * stand inside a URL, then RequestUrl turns the whole URL into the text that is sent. A row that
 * fails prints its input.
 */
#include "net/request_url.h"

#include <gtest/gtest.h>

namespace tarnpro {
namespace {

TEST(RequestUrl, EncodesOnlyWhatARequestLineCannotHold) {
  const struct {
    std::string url;
    std::string wire;
  } cases[] = {
      {"http://h:81/downloads/tarnpro/versao.txt", "http://h:81/downloads/tarnpro/versao.txt"},
      {"http://h/downloads/tarnpro/TarnPDV_1.1.0.58 .zip",
       "http://h/downloads/tarnpro/TarnPDV_1.1.0.58%20.zip"},
      {"http://h/a\tb", "http://h/a%09b"},
      {"http://h/Área", "http://h/%C3%81rea"},
      {"http://h/a%20b", "http://h/a%20b"},
      {"http://h/{x}|\"y\"", "http://h/%7Bx%7D%7C%22y%22"},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestUrl(c.url), c.wire) << c.url;
}

// '#', '?' and '%' would begin a fragment, a query or an escape, so PathForUrl escapes them. The
// blank is left to RequestUrl, which does not touch '%', so "%23" does not become "%2523" when
// both run.
TEST(RequestUrl, PathsKeepCharactersThatWouldEndThem) {
  const struct {
    std::string path;
    std::string in_url;
  } cases[] = {
      {"tarnpro/versao.txt", "tarnpro/versao.txt"},
      {"tarnpro/TarnPDV_1.1.0.58#2.zip", "tarnpro/TarnPDV_1.1.0.58%232.zip"},
      {"tarnpro/TarnPDV_1.1?x=1.zip", "tarnpro/TarnPDV_1.1%3Fx=1.zip"},
      {"tarnpro/TarnPDV_1%2E1.zip", "tarnpro/TarnPDV_1%252E1.zip"},
      {"tarnpro/TarnPDV_1.1.0.58 .zip", "tarnpro/TarnPDV_1.1.0.58 .zip"},  // for RequestUrl
  };
  for (const auto& c : cases) EXPECT_EQ(PathForUrl(c.path), c.in_url) << c.path;
  // On the wire the escapes stay as they are.
  EXPECT_EQ(RequestUrl("http://h/" + PathForUrl("a b#1.zip")), "http://h/a%20b%231.zip");
}

}  // namespace
}  // namespace tarnpro
