#include "config/launcher_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/ini_file.h"
#include "base/whole_file.h"
#include "support/test_paths.h"

namespace tarnpro {
namespace {

LauncherSettings Read(const LauncherSettingRow& row, const std::string& section,
                      const std::string& value) {
  return ReadLauncherSettings(
      IniFile::FromText("[" + section + "]\r\n" + row.key + "=" + value + "\r\n"));
}

// A value each form takes, and the text it is in force as.
struct Sample {
  SettingForm form;
  const char* written;
  const char* in_force;
};
constexpr Sample kSamples[] = {
    {SettingForm::kServer, " upd.example:8080 ", "upd.example:8080"},
    {SettingForm::kText, "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3",
     "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"},
    {SettingForm::kHostList, " a.example ;; b.example ;", "a.example;b.example"},
    {SettingForm::kProxy, " proxy.example:3128 ", "proxy.example:3128"},
    {SettingForm::kExactlyS, "S", "1"},
    {SettingForm::kWord, " beta ", "beta"},
    {SettingForm::kOptionalS, "S", "S"},
};

// Every row is read from its own section and from nowhere else, in its form.
TEST(LauncherSettingRows, EachIsReadFromItsSectionInItsForm) {
  const LauncherSettings defaults = DefaultLauncherSettings();
  for (const LauncherSettingRow& row : LauncherSettingRows()) {
    SCOPED_TRACE(row.key);
    std::string written, in_force;
    if (row.form == SettingForm::kNumber) {
      written = in_force = std::to_string(row.range.low);
    }
    for (const Sample& sample : kSamples) {
      if (sample.form == row.form) written = sample.written, in_force = sample.in_force;
    }
    ASSERT_FALSE(written.empty());
    ASSERT_NE(in_force, SettingValueText(row, defaults));
    EXPECT_EQ(SettingValueText(row, Read(row, row.section, written)), in_force);
    EXPECT_EQ(SettingValueText(row, Read(row, "BASEDADOS", written)),
              SettingValueText(row, defaults));
  }
}

// Every number at both ends of its range is taken; just past them, or not a
// plain decimal, the default (or the value of the row it follows) stays.
TEST(LauncherSettingRows, NumbersWithinTheirRanges) {
  const LauncherSettings defaults = DefaultLauncherSettings();
  for (const LauncherSettingRow& row : LauncherSettingRows()) {
    if (row.form != SettingForm::kNumber) continue;
    SCOPED_TRACE(row.key);
    EXPECT_LT(row.range.low, row.range.high);
    const std::string fallback = SettingValueText(row, defaults);
    EXPECT_EQ(fallback, row.default_from ? SettingValueText(row, defaults) : row.default_text);
    struct Case {
      std::string written;
      std::string in_force;
    };
    std::string signed_low = "+";
    signed_low += std::to_string(row.range.low);
    const Case cases[] = {
        {std::to_string(row.range.low), std::to_string(row.range.low)},
        {std::to_string(row.range.high), std::to_string(row.range.high)},
        {std::to_string(row.range.low - 1), fallback},
        {std::to_string(row.range.high + 1), fallback},
        {signed_low, fallback},
        {std::to_string(row.range.low) + "s", fallback},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(SettingValueText(row, Read(row, row.section, c.written)), c.in_force) << c.written;
    }
  }
  // A number whose default follows another row follows that row's value.
  const LauncherSettings read = ReadLauncherSettings(
      IniFile::FromText("[INICIALIZADOR]\r\nTEMPOESPERA=5000\r\nTEMPOMAXIMO=999\r\n"));
  EXPECT_EQ(read.small_file_deadline_ms, 5000);
}

// The cells of the settings page's settings table between "|" marks, for rows of
// the launcher's section.
std::vector<std::vector<std::string>> ReadmeRows() {
  const std::string readme = ReadWholeFile(test_support::SourceTreePath("docs/settings.md"));
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while ((at = readme.find("\n| `" + std::string(kLauncherSection) + "` |", at)) !=
         std::string::npos) {
    const std::size_t end = readme.find('\n', at + 1);
    const std::string line = readme.substr(at + 1, end - at - 1);
    std::vector<std::string> cells;
    std::size_t start = 1;
    for (std::size_t bar; (bar = line.find(" | ", start)) != std::string::npos; start = bar + 3) {
      cells.push_back(
          line.substr(start + (line[start] == ' '), bar - start - (line[start] == ' ')));
    }
    cells.push_back(line.substr(start, line.size() - start - 2));
    rows.push_back(cells);
    at = end;
  }
  return rows;
}

// A name as the settings page writes it, in backticks.
std::string Quoted(std::string_view name) {
  std::string quoted = "`";
  quoted += name;
  quoted += '`';
  return quoted;
}

// The settings page's settings table lists the rows in their order, each with its
// default and, for numbers, its range.
TEST(LauncherSettingRows, ReadmeTableFollowsThem) {
  const std::vector<std::vector<std::string>> readme = ReadmeRows();
  const std::vector<LauncherSettingRow>& rows = LauncherSettingRows();
  ASSERT_EQ(readme.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LauncherSettingRow& row = rows[i];
    const std::vector<std::string>& cells = readme[i];
    SCOPED_TRACE(row.key);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0], Quoted(row.section));
    EXPECT_EQ(cells[1], Quoted(row.key));
    const std::string default_text = row.default_text;
    if (row.form == SettingForm::kText || row.form == SettingForm::kHostList) {
      // A build value or a list of hosts: the page names it in words.
      EXPECT_FALSE(cells[2].empty());
    } else if (row.default_from) {
      EXPECT_EQ(cells[2], "the value of " + Quoted(row.default_from));
    } else if (default_text.empty()) {
      // Empty, and perhaps what then decides.
      EXPECT_EQ(cells[2].rfind("empty", 0), 0u) << cells[2];
    } else if (row.form == SettingForm::kNumber && std::stoll(default_text) < row.range.low) {
      // A default outside the range (no limit at all): named in words.
      EXPECT_FALSE(cells[2].empty());
    } else {
      EXPECT_EQ(cells[2], Quoted(default_text));
    }
    if (row.form == SettingForm::kNumber) {
      // "LOW to HIGH", each end perhaps followed by its unit in words.
      const std::size_t low = cells[3].find(std::to_string(row.range.low) + " ");
      const std::size_t high = cells[3].find(" " + std::to_string(row.range.high));
      EXPECT_NE(low, std::string::npos) << cells[3];
      EXPECT_NE(high, std::string::npos) << cells[3];
      EXPECT_LT(low, high) << cells[3];
      EXPECT_NE(cells[3].find(" to ", low), std::string::npos) << cells[3];
    }
  }
}

}  // namespace
}  // namespace tarnpro
