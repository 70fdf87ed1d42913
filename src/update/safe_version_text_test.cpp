/*
 * Checks IsSafeVersionText against a table of accepted version texts and of texts with separators,
 * dots, control or forbidden characters.
 */
#include "update/safe_version_text.h"

#include <gtest/gtest.h>

namespace tarnpro {
namespace {

TEST(SafeVersionText, RefusesWhatWouldChangeAPathOrUrl) {
  struct Case {
    std::string text;
    bool safe;
  };
  const Case cases[] = {
      {"1.1.0.56", true},
      {"1.1.0.56 ", true},  // a trailing blank names an archive with that blank
      {"", true},
      {"Ver 1, 1, 0, 55", true},
      {"../../x", false},
      {"1.1..0", false},
      {"a/b", false},
      {"a\\b", false},
      {"C:x", false},
      {"1.1\t", false},
      {std::string("1.1") + '\x7f', false},
      {"1?", false},
      {"1*", false},
      {"<1>", false},
      {"\"1\"", false},
      {"1|2", false},
  };
  for (const auto& c : cases) {
    // The brackets make a trailing blank or an empty text visible in the failure message.
    EXPECT_EQ(IsSafeVersionText(c.text), c.safe) << "[" << c.text << "]";
  }
}

}  // namespace
}  // namespace tarnpro
