#include "base/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnpro {
namespace {

TEST(OutsideText, BoxesShowAShortCleanLine) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string long_location = "http://espelho.example/" + std::string(890, 'a');
  const Case cases[] = {
      {"atualiza.example.com.br", "atualiza.example.com.br"},
      {std::string(64, 'x'), std::string(64, 'x')},
      {std::string(65, 'x'), std::string(64, 'x') + "..."},
      {long_location, long_location.substr(0, 64) + "..."},
      // A letter of two bytes is never cut in half.
      {std::string(63, 'x') + "\xC3\xA7", std::string(63, 'x') + "..."},
      {"https://ana:senha@host/x", "https://***@host/x"},
      {"ana:senha@host:3128", "***@host:3128"},
      {"host\r\nfalso", "host??falso"},
      {"a\xE2\x80\xAE"
       "b\xC2\x85"
       "c\xE2\x80\xA8",
       "a?b?c?"},
      {"latin-1 \xE7\xE3o", "latin-1 ??o"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextForBox(c.in), c.out) << c.in;
  EXPECT_EQ(TextForBox("abcdef", 3), "abc...");
}

TEST(OutsideText, ReadsUtf8AsCodePoints) {
  char32_t code_point = 0;
  EXPECT_EQ(Utf8SequenceAt("\xE2\x80\xA8", 0, code_point), 3u);
  EXPECT_EQ(code_point, 0x2028u);
  EXPECT_EQ(Utf8SequenceAt("x\xF0\x9F\x98\x80", 1, code_point), 4u);
  EXPECT_EQ(code_point, 0x1F600u);
  EXPECT_EQ(Utf8SequenceAt("\xC0\x80", 0, code_point), 0u);      // overlong
  EXPECT_EQ(Utf8SequenceAt("\xED\xA0\x80", 0, code_point), 0u);  // surrogate
  EXPECT_EQ(Utf8SequenceAt("\xE2\x80", 0, code_point), 0u);      // cut
}

}  // namespace
}  // namespace tarnpro
