/*
 * Compares a table of URLs with their wire form: unchanged text, a space, a tab, UTF-8 bytes, an
 * existing escape and delimiters.
 */
#include "download/request_url.h"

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
  // The URL is printed on failure, as the cases share one assertion.
  for (const auto& c : cases) EXPECT_EQ(RequestUrl(c.url), c.wire) << c.url;
}

}  // namespace
}  // namespace tarnpro
