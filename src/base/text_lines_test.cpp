// The line reader of the launcher's own small files: what a hand-edited or
// re-saved file may hold around its lines.
#include "base/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnpro {
namespace {

TEST(TextLines, KeepsEachLineWithTextTrimmed) {
  const struct {
    const char* label;
    std::string text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"CRLF", "a 1\r\nb 2\r\n", {"a 1", "b 2"}},
      {"LF, no final end", "a 1\nb 2", {"a 1", "b 2"}},
      {"a lone CR does not end a line", "a 1\rb 2\n", {"a 1\rb 2"}},
      {"blank and empty lines", "\r\n \t\r\n\na\r\n\r\n", {"a"}},
      {"blanks and controls around", "\t a  b \x01\r\n", {"a  b"}},
      {"a byte order mark is text", "\xEF\xBB\xBFz\r\n", {"\xEF\xBB\xBFz"}},
      {"a NUL inside stays", std::string("a\0b\n", 4), {std::string_view("a\0b", 3)}},
      {"only blanks", " \r\n\r\n", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(NonBlankTrimmedLines(c.text), c.lines);
  }
}

}  // namespace
}  // namespace tarnpro
