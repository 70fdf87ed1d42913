// The reader against GNU windres, an independent reader of version
// resources, on the PE files that Wine ships (made by other toolchains).
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii_text.h"
#include "base/error.h"
#include "formats/pe_version_reader.h"

namespace tarnpro {
namespace {

constexpr const char* kWineDir = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";

struct PipeCloser {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

std::optional<std::string> WindresText(const std::string& path) {
  const std::string command = "x86_64-w64-mingw32-windres -O rc -i '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
  if (!pipe) return std::nullopt;
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) text.append(buffer, got);
  return text;
}

// What windres shows for the first version resource: nullopt when there is
// none, else the FileVersion of the table the first translation names (else
// the first table). "\x01" marks a value with escapes that is not compared.
std::optional<std::string> OracleFileVersion(const std::string& rc) {
  std::istringstream lines(rc);
  std::string line;
  bool inside = false;
  std::vector<std::string> table_order;
  std::map<std::string, std::string> versions;  // lower-case table name -> value
  std::string table;
  std::string first_translation;
  const std::regex block_re(R"re(^    BLOCK "([0-9A-Fa-f]{8})")re");
  const std::regex value_re(R"re(^      VALUE "FileVersion", (L?)"(.*)"$)re");
  const std::regex translation_re(R"re(^    VALUE "Translation", 0x([0-9a-f]+), (\d+))re");
  std::smatch m;
  while (std::getline(lines, line)) {
    if (!inside) {
      inside = line.find(" VERSIONINFO") != std::string::npos && line.rfind(" ", 0) != 0;
      continue;
    }
    if (line == "END") break;
    if (std::regex_search(line, m, block_re)) {
      table = m[1];
      table = AsciiLowered(table);
      table_order.push_back(table);
      versions[table];
    } else if (std::regex_search(line, m, value_re) && !table.empty()) {
      const std::string value = m[2];
      versions[table] = (m[1] == "L" || value.find('\\') != std::string::npos) ? "\x01" : value;
    } else if (first_translation.empty() && std::regex_search(line, m, translation_re)) {
      char key[16];
      std::snprintf(key, sizeof key, "%04lx%04lx", std::stoul(m[1], nullptr, 16), std::stoul(m[2]));
      first_translation = key;
    }
  }
  if (!inside) return std::nullopt;
  if (versions.count(first_translation) > 0) return versions[first_translation];
  return table_order.empty() ? "" : versions[table_order.front()];
}

TEST(PeVersionReaderOnWineFiles, AgreesWithWindres) {
  if (!std::filesystem::is_directory(kWineDir)) {
    GTEST_SKIP() << kWineDir << " is absent: Wine's PE files are not installed";
  }
  if (!WindresText("/dev/null")) GTEST_SKIP() << "cannot run x86_64-w64-mingw32-windres";
  int with_version = 0;
  int without_version = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kWineDir)) {
    const std::string path = entry.path().string();
    const std::optional<std::string> rc = WindresText(path);
    ASSERT_TRUE(rc) << path;
    const std::optional<std::string> expected = OracleFileVersion(*rc);
    SCOPED_TRACE(path);
    if (!expected) {
      try {
        ReadVersionText(path);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "No version info loaded");
      }
      ++without_version;
    } else if (*expected != "\x01") {
      EXPECT_EQ(ReadVersionText(path), *expected);
      ++with_version;
    }
  }
  // Both kinds must have been met, or the comparison proved nothing.
  EXPECT_GT(with_version, 50);
  EXPECT_GT(without_version, 50);
  std::printf("compared %d files with and %d without a version resource\n", with_version,
              without_version);
}

}  // namespace
}  // namespace tarnpro
