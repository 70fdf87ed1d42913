#include "formats/version_numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnpro {
namespace {

struct VersionCase {
  const char* local_text;
  int local;
  const char* remote_text;
  int remote;
  bool newer;
};

// Version texts as they stand in a resource or the manifest, their numbers and
// the newer-version decision.
const VersionCase kVersionCases[] = {
    {"1.1.0.55", 11055, "1.1.0.56", 11056, true},
    {"1.1.0.55", 11055, "1.1.0.55", 11055, false},
    {"1.1.0.10", 11010, "1.1.1.0", 1110, true},     // one digit shorter: compared as 11100
    {"1.1.0.55", 11055, "1.1.1.0", 1110, true},     // 11100 > 11055
    {"1.10.0.55", 110055, "1.1.1.0", 1110, false},  // two digits shorter: still one zero
    {"1.1.0.9", 1109, "1.1.0.10", 11010, true},     // remote longer: nothing appended
    {"1.2.0.0", 1200, "1.1.0.55", 11055, true},
    {"0", 0, "1.1.0.55", 11055, true},  // executable missing
    {"1.1.0.55", 11055, "", 0, false},  // empty manifest line
    {"1, 1, 0, 55", 11055, "1.1.0.56", 11056, true},
    {"Ver 1.1.0.55", 11055, "1.1.0.55", 11055, false},
    {"0", 0, "beta", 0, false},
    {"0", 0, "0", 0, false},
    {"00", 0, "0110", 110, true},                                        // leading zeros
    {"1.1.0.5\xEF\xBC\x95", 1105, "vers\xC3\xA3o 1.1.0.6", 1106, true},  // multi-byte letters
    // Beyond 32 bits the number clamps: a huge version stays the newest.
    {"1.1.0.55", 11055, "2147483648", 2147483647, true},
    {"1.1.0.55", 11055, "9223372036854775807", 2147483647, true},
    {"2147483647", 2147483647, "9999999999", 2147483647, false},
    // The appended zero takes R past 2147483647 and clamps instead of wrapping.
    {"2000000000", 2000000000, "300000000", 300000000, true},
    {"2147483647", 2147483647, "999999999", 999999999, false},
};

TEST(VersionNumbers, TextsGiveNumbersAndTheNewerDecision) {
  for (const VersionCase& c : kVersionCases) {
    SCOPED_TRACE(std::string(c.local_text) + " vs " + c.remote_text);
    const int local = VersionNumber(c.local_text);
    const int remote = VersionNumber(c.remote_text);
    EXPECT_EQ(local, c.local);
    EXPECT_EQ(remote, c.remote);
    EXPECT_EQ(IsNewerVersion(local, remote), c.newer);
    EXPECT_FALSE(IsNewerVersion(remote, remote));
  }
}

TEST(VersionNumbers, DigitsFilterKeepsOnlyAsciiDigitsInOrder) {
  EXPECT_EQ(VersionDigits("Ver 1, 1, 0.55b"), "11055");
  EXPECT_EQ(VersionDigits("\xD9\xA1\xD9\xA2 beta"), "");  // Arabic-Indic digits are not digits
  EXPECT_EQ(VersionDigits(std::string("1\0"
                                      "2",
                                      3)),
            "12");
}

TEST(VersionNumbers, ConversionRefusesWhatIsNoNumber) {
  const std::string max_digits(255, '0');
  EXPECT_EQ(ConvertVersionDigits(max_digits), 0);
  EXPECT_EQ(ConvertVersionDigits(max_digits.substr(1) + "7"), 7);

  const std::string refused[] = {
      "",
      max_digits + "0",        // 256 digits, even though the value is 0
      "9223372036854775808",   // one above the 64-bit limit
      "18446744073709551616",  // would wrap a 64-bit accumulator to 0
      "99999999999999999999",
      "12a",
  };
  for (const std::string& digits : refused) {
    SCOPED_TRACE(digits);
    try {
      ConvertVersionDigits(digits);
      ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
      const std::string shown = digits.size() > 64 ? digits.substr(0, 64) + "..." : digits;
      EXPECT_EQ(std::string(e.what()), "\"" + shown + "\" is an invalid integer");
    }
  }
  // A version text with too many digits raises instead of giving 0.
  EXPECT_THROW(VersionNumber("v" + std::string(256, '1')), ConversionError);
}

// Only the digits count towards the limit of 255: a long text with few
// digits converts, and one with too many digits is refused and shown short.
TEST(VersionNumbers, OverlongTextsCountOnlyTheirDigits) {
  const std::string blanks(300, ' ');
  const struct {
    std::string text;
    int number;
  } converted[] = {
      {"Ver " + std::string(240, ' ') + "1.1.0.55", 11055},  // 252 bytes
      {blanks + "1.0", 10},
      {"1.1.0.61 " + std::string(60000, 'x'), 11061},
      {"v" + std::string(255, '0') + blanks, 0},  // 255 digits, all zero
      {std::string(1 << 16, '.'), 0},
  };
  for (const auto& c : converted) {
    EXPECT_EQ(VersionNumber(c.text), c.number) << c.text.size() << " bytes";
  }
  const std::string huge = std::string(1 << 20, '1');
  for (const std::string& text : {blanks + std::string(256, '0'), huge}) {
    try {
      VersionNumber(text);
      ADD_FAILURE() << "no error for " << text.size() << " bytes";
    } catch (const ConversionError& e) {
      const std::string digits = VersionDigits(text);
      EXPECT_EQ(std::string(e.what()), "\"" + digits.substr(0, 64) + "...\" is an invalid integer");
    }
  }
}

struct ReleaseCase {
  const char* local_text;
  const char* remote_text;
  bool newer;
};

// The update decision: the digit rule and the fields must both call the
// remote newer. Every row of the digit rule's table where the fields agree
// keeps its result; the rows below them are downgrades the digit rule alone
// would install.
const ReleaseCase kReleaseCases[] = {
    {"1.1.0.55", "1.1.0.56", true},
    {"1.1.0.55", "1.1.0.55", false},
    {"1.1.0.10", "1.1.1.0", true},
    {"1.1.0.9", "1.1.0.10", true},
    {"0", "1.1.0.55", true},  // executable missing
    {"1.1.0.55", "", false},  // empty manifest line
    {"1, 1, 0, 55", "1.1.0.56", true},
    {"Ver 1.1.0.55", "1.1.0.55", false},
    {"0", "beta", false},
    {"1.1.0.50", "1.1.0.61", true},
    {"1.0.0.10", "1.0.0.12", true},
    {"1.1.0", "1.1.0.1", true},     // a missing field counts as 0
    {"1.1.0.01", "1.1.0.2", true},  // leading zeros do not count
    {"1.2", "1.10", true},
    // Downgrades: newer by the digit rule, older field by field.
    {"1.1.0.10", "1.1.0.9", false},  // 11010 against 1109, compared as 11090
    {"1.2.0.0", "1.1.0.55", false},  // 1200 against 11055
    {"1.1.0.55", "1.1.0.199", true},
    {"2.0.0.0", "1.9.9.99", false},
    {"1.1.0.99", "1.1.0.100", true},
    {"1.1.0.100", "1.1.0.99", false},
    {"1.1.1.0", "1.1.0.55", false},
    {"1.1.0", "1.1.0.0", false},  // equal fields
};

TEST(VersionNumbers, ReleaseIsNewerOnlyByDigitsAndByFields) {
  for (const ReleaseCase& c : kReleaseCases) {
    SCOPED_TRACE(std::string(c.local_text) + " vs " + c.remote_text);
    const int local = VersionNumber(c.local_text);
    const int remote = VersionNumber(c.remote_text);
    EXPECT_EQ(IsNewerRelease(c.local_text, local, c.remote_text, remote), c.newer);
    EXPECT_FALSE(IsNewerRelease(c.remote_text, remote, c.remote_text, remote));
  }
}

TEST(VersionNumbers, DowngradesPassTheDigitRuleButNotTheFields) {
  // What made them dangerous: the digit rule alone calls them newer.
  EXPECT_TRUE(IsNewerVersion(VersionNumber("1.1.0.10"), VersionNumber("1.1.0.9")));
  EXPECT_TRUE(IsNewerVersion(VersionNumber("1.2.0.0"), VersionNumber("1.1.0.55")));
  EXPECT_FALSE(FieldsGreater("1.1.0.10", "1.1.0.9"));
  EXPECT_FALSE(FieldsGreater("1.2.0.0", "1.1.0.55"));
  EXPECT_TRUE(FieldsGreater("1.1.0.9", "1.1.0.10"));
  // Fields bigger than any integer still compare.
  EXPECT_TRUE(FieldsGreater("1.1.0.99999999999999999999", "1.1.0.100000000000000000000"));
  EXPECT_FALSE(FieldsGreater("1.1.0.100000000000000000000", "1.1.0.99999999999999999999"));
}

TEST(VersionNumbers, NegativeNumbersCompareBySignedValue) {
  // Not produced by the conversion, but the test is total over int.
  EXPECT_FALSE(IsNewerVersion(100, -3));                      // "-3" + "0" = -30
  EXPECT_TRUE(IsNewerVersion(-50, -4));                       // same length: -4 > -50
  EXPECT_FALSE(IsNewerVersion(-2147483647 - 1, -999999999));  // -9999999990 clamps to the minimum
}

}  // namespace
}  // namespace tarnpro
