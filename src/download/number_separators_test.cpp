// ctest runs this twice: in the environment's regional settings, and with
// LC_ALL=pt_BR.UTF-8 (the Brazilian settings; Wine takes the Windows user
// locale from it too).
#include "download/number_separators.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarnpro {
namespace {

TEST(UserNumberSeparators, FollowTheRegionalSettings) {
  const char* region = std::getenv("LC_ALL");
  const NumberSeparators separators = UserNumberSeparators();
  if (region != nullptr && std::string(region) == "pt_BR.UTF-8") {
    EXPECT_EQ(separators.thousands, ".");
    EXPECT_EQ(separators.decimal, ",");
  } else {
    EXPECT_FALSE(separators.decimal.empty());
    EXPECT_NE(separators.decimal, separators.thousands);
  }
  // Reading them leaves the program's own number formatting alone.
  char text[16];
  std::snprintf(text, sizeof(text), "%.1f", 1.5);
  EXPECT_STREQ(text, "1.5");
}

}  // namespace
}  // namespace tarnpro
