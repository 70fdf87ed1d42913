/*
 * Exercises FindWindowsNameClash with entry lists held in memory, so no archive is read. Clash
 * wraps a list as a pass that can be replayed, which the function needs because it walks the
 * entries at least twice. The tests check which entry is named, how many passes that takes, and
 * how a path with thousands of segments is handled.
 */
#include "formats/zip_name_clash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnpro {
namespace {

struct Entry {
  std::string path;
  // False by default, so a row such as {"a.txt"} is a file; folder rows carry no trailing slash
  // and depend on this flag.
  bool is_folder = false;
};

// The entries as the archive reader gives them, counting the passes.
std::optional<std::string> Clash(const std::vector<Entry>& entries, int* passes = nullptr) {
  return FindWindowsNameClash([&](const ZipNameVisitor& visit) {
    // Runs once per replay of the list, not once per entry.
    if (passes) ++*passes;
    for (const Entry& entry : entries) visit(entry.path, entry.is_folder);
  });
}

TEST(ZipNameClash, EntriesWindowsWouldWriteToOneFile) {
  struct Case {
    const char* why;
    std::vector<Entry> entries;
    // With a clash this is the later entry of the pair, spelled as given and not case-folded.
    const char* clash;  // the entry named, nullptr for none
  };
  // The rows expecting nullptr mostly miss by one condition: "ABCDEFGHI~1" has a base of 11
  // characters where an alias allows 8, "a~b" has no digit after the tilde, and two aliases are
  // never compared with each other.
  const Case cases[] = {
      {"case", {{"a.txt"}, {"A.TXT"}}, "A.TXT"},
      {"ạ Ạ", {{"\xE1\xBA\xA1.txt"}, {"\xE1\xBA\xA0.txt"}}, "\xE1\xBA\xA0.txt"},
      {"ա Ա", {{"p/\xD5\xA1"}, {"p/\xD4\xB1"}}, "p/\xD4\xB1"},
      {"ά Ά", {{"\xCE\xAC/x"}, {"\xCE\x86/x"}}, "\xCE\x86/x"},
      {"ƀ Ƀ", {{"\xC6\x80"}, {"\xC9\x83"}}, "\xC9\x83"},
      {"ґ Ґ", {{"\xD2\x91.dll"}, {"\xD2\x90.DLL"}}, "\xD2\x90.DLL"},
      {"file, then a folder of that name", {{"a"}, {"A/b"}}, "A/b"},
      {"folder first", {{"A/b"}, {"x"}, {"a"}}, "a"},
      {"folder entry", {{"pasta", true}, {"PASTA"}}, "PASTA"},
      {"deep folder", {{"a/b/c/d/e.txt"}, {"A/B/C"}}, "A/B/C"},
      {"short name after", {{"longfile.txt"}, {"LONGFI~1.TXT"}}, "LONGFI~1.TXT"},
      {"short name first", {{"LONGFI~1.TXT"}, {"longfile.txt"}}, "longfile.txt"},
      {"short name in a folder",
       {{"docs/relatorio anual.pdf"}, {"DOCS/RELATO~1.PDF"}},
       "DOCS/RELATO~1.PDF"},
      {"short folder names", {{"LONGFO~1/x.txt"}, {"longfolder/y.txt"}}, "longfolder/y.txt"},
      {"hashed short name", {{"dados de 2024.bin"}, {"DA1F2E~1.BIN"}}, "DA1F2E~1.BIN"},
      {"no extension", {{"programas"}, {"PROGRA~1"}}, "PROGRA~1"},
      {"different", {{"a.txt"}, {"b.txt"}}, nullptr},
      {"dot or slash", {{"a/b"}, {"a.b"}}, nullptr},
      {"folders may repeat", {{"pasta", true}, {"pasta/a.txt"}, {"PASTA/b.txt"}}, nullptr},
      {"accent", {{"e"}, {"\xC3\xA9"}}, nullptr},
      {"sharp s", {{"\xC3\x9F"}, {"SS"}}, nullptr},
      {"short name in another folder", {{"LONGFI~1.TXT"}, {"outra/longfile.txt"}}, nullptr},
      {"short name of another extension", {{"LONGFI~1.TXT"}, {"longfile.doc"}}, nullptr},
      {"tilde without a number", {{"a~b.txt"}, {"abcdefghij.txt"}}, nullptr},
      {"two short names", {{"A~1.TXT"}, {"B~1.TXT"}}, nullptr},
      {"too long for a short name", {{"ABCDEFGHI~1.TXT"}, {"abcdefghijkl.txt"}}, nullptr},
  };
  for (const Case& c : cases) {
    const auto clash = Clash(c.entries);
    // Kept apart because a std::string cannot be built from a null pointer.
    if (c.clash) {
      EXPECT_EQ(clash, std::optional<std::string>(c.clash)) << c.why;
    } else {
      EXPECT_EQ(clash, std::nullopt) << c.why;
    }
  }
}

// Two passes when nothing clashes; a clash is confirmed on the names
// themselves in one more.
TEST(ZipNameClash, PassesOverTheEntries) {
  std::vector<Entry> entries;
  for (int i = 0; i < 5000; ++i) {
    entries.push_back(
        {"pasta " + std::to_string(i % 50) + "/arquivo " + std::to_string(i) + ".txt"});
  }
  int passes = 0;
  EXPECT_EQ(Clash(entries, &passes), std::nullopt);
  EXPECT_EQ(passes, 2);
  // Differs only in case from the entry made at i = 4007, which went to folder 4007 % 50 = 7.
  entries.push_back({"PASTA 7/ARQUIVO 4007.TXT"});
  // Clash adds to the counter, so it must start again from zero.
  passes = 0;
  EXPECT_EQ(Clash(entries, &passes), std::optional<std::string>("PASTA 7/ARQUIVO 4007.TXT"));
  EXPECT_EQ(passes, 3);
}

// A name of 32,767 nested folders and a file of the same name as one of
// them: found, in time linear in the name's length.
TEST(ZipNameClash, DeepNames) {
  std::string deep;
  for (int i = 0; i < 32767; ++i) deep += i == 0 ? "a" : "/a";
  EXPECT_EQ(Clash({{deep + ".txt"}}), std::nullopt);
  // Segments sit at even offsets, so 20001 characters end on an "a": the path of the 10001st
  // folder, here given as a file.
  EXPECT_EQ(Clash({{deep + ".txt"}, {deep.substr(0, 20001)}}),
            std::optional<std::string>(deep.substr(0, 20001)));
}

}  // namespace
}  // namespace tarnpro
