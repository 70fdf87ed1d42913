// ASCII trimming and case-blind comparison, alike under every locale.
#include "base/ascii_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace tarnpro {
namespace {

TEST(AsciiText, TrimsBlanksAndControlsOnly) {
  EXPECT_EQ(TrimBlanks(" \t\r\n valor x \r\n"), "valor x");
  EXPECT_EQ(TrimBlanks(std::string("\x01 a\x7F", 4)), "a\x7F");
  EXPECT_EQ(TrimBlanks("\xC2\xA0"
                       "a"),
            "\xC2\xA0"
            "a");  // a UTF-8 no-break space stays
  EXPECT_EQ(TrimBlanks(" \t "), "");
  EXPECT_EQ(TrimIf("--a-b--", [](char c) { return c == '-'; }), "a-b");
}

TEST(AsciiText, FoldsOnlyAToZWhateverTheLocale) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"Content-Length", "content-length", true},
      {"ETAG", "etag", true},
      {"a", "A", true},
      {"\xC9", "\xE9", false},          // Latin-1 É and é stay apart
      {"\xC3\x89", "\xC3\xA9", false},  // UTF-8 É and é too
      {"I", "\xC4\xB1", false},         // no Turkish dotless i
      {"@[`{", "@[`{", true},
      {"@", "`", false},  // next to A-Z, not folded
      {"abc", "abcd", false},
  };
  // A locale with its own case table must not change the answers.
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  for (const char* locale : {"C", "pt_BR.ISO-8859-1", "pt_BR.UTF-8", "tr_TR.UTF-8"}) {
    std::setlocale(LC_CTYPE, locale);
    for (const Case& c : cases) {
      EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << locale << ": " << c.a << " / " << c.b;
    }
    EXPECT_EQ(AsciiLowered("ÁRVORE Index.ZIP"), "\xC3\x81rvore index.zip") << locale;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_TRUE(StartsWithNoCase("HTTPS://host", "https://"));
  EXPECT_FALSE(StartsWithNoCase("http", "https://"));
  EXPECT_TRUE(EndsWithNoCase("SETUP.EXE", ".exe"));
  EXPECT_FALSE(EndsWithNoCase("exe", ".exe"));
  EXPECT_TRUE(ContainsNoCase("gzip, Chunked", "chunked"));
  EXPECT_FALSE(ContainsNoCase("chunk", "chunked"));
  EXPECT_TRUE(ContainsNoCase("", ""));
}

}  // namespace
}  // namespace tarnpro
