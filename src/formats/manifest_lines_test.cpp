/*
 * Feeds byte strings to ManifestLines and compares the returned lines with the expected ones; the
 * cases fix which bytes end a line, which ones stay in it and what ends the whole text.
 */
#include "formats/manifest_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnpro {
namespace {

struct LinesCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(ManifestLines, SplitsAsTheServerWritesThem) {
  const std::vector<std::string> four = {"1.1.0.61", "1.1.0.58", "1.1.0.56", "1.0.0.12"};
  // In "a\n\rb" the LF ends "a" and the CR then ends an empty line. The case starting with Ctrl-Z
  // joins two strings because "\x1a1" would be read as one longer hex escape.
  const std::vector<LinesCase> cases = {
      {"line feeds", "1.1.0.61\n1.1.0.58\n1.1.0.56\n1.0.0.12\n", four},
      {"carriage returns", "1.1.0.61\r1.1.0.58\r1.1.0.56\r1.0.0.12\r", four},
      {"CR LF pairs", "1.1.0.61\r\n1.1.0.58\r\n1.1.0.56\r\n1.0.0.12\r\n", four},
      {"no end after the last line", "1.1.0.61\n1.1.0.58\n1.1.0.56\n1.0.0.12", four},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"empty file", "", {}},
      {"blanks kept", " 1.1.0.56 \n\t\n", {" 1.1.0.56 ", "\t"}},
      {"empty lines kept in place", "\n\n1.0\n", {"", "", "1.0"}},
      {"Ctrl-Z ends the text", "1.1\n2.2\x1a\n3.3\n", {"1.1", "2.2"}},
      {"Ctrl-Z at the start", std::string("\x1a") + "1.1\n", {}},
      {"six lines all returned", "1\n2\n3\n4\n5\n6\n", {"1", "2", "3", "4", "5", "6"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ManifestLines(c.bytes), c.lines) << c.label;
  }
}

}  // namespace
}  // namespace tarnpro
