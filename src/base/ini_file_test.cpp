/*
 * Checks IniFile mostly in memory: FromText parses a literal text, Read or Write acts on it, and
 * Text is compared byte for byte with the expected file. Written values are also parsed again, to
 * show that they can be found in the new text. The encoding tests use raw Windows-1252, UTF-16 and
 * UTF-8 bytes, and some of them need Windows-1252 as the system's ANSI code page. The save tests
 * work on files in temporary folders and also look for leftovers beside the target.
 */
#include "base/ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/text_encoding.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// In expected, nullopt stands for an absent key and "" for a key present without a value; the
// optional keeps the two apart in the comparison.
struct ReadCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

TEST(IniFileRead, FindsValuesAsWritten) {
  const ReadCase cases[] = {
      {"plain", "[A]\r\nk=v\r\n", "A", "k", "v"},
      {"names ignore case", "[basedados]\nversoes=x\n", "BASEDADOS", "VERSOES", "x"},
      {"blanks around line, name and value", " \t[ A ] \n\t k \t=  v w \t\n", "A", "k", "v w"},
      {"control characters around", "\x01[A]\x7f\n\x02k\x03=\x04v\x05\n", "A", "k", "v"},
      {"value after the first =", "[A]\nk==a=b\n", "A", "k", "=a=b"},
      {"empty value is empty, not absent", "[A]\nk=\n", "A", "k", ""},
      {"blank value is empty", "[A]\nk=  \t\n", "A", "k", ""},
      {"key of another section", "[A]\nk=1\n[B]\nj=2\n", "A", "j", std::nullopt},
      {"section absent", "[A]\nk=1\n", "B", "k", std::nullopt},
      {"key before any section", "k=1\n[A]\n", "A", "k", std::nullopt},
      {"comment is no entry", "[A]\n;k=1\n", "A", "k", std::nullopt},
      {"indented comment", "[A]\n  ;k=1\nk=2\n", "A", "k", "2"},
      {"line without = is no entry", "[A]\nk\n", "A", "k", std::nullopt},
      {"first of duplicate keys", "[A]\nk=1\nK=2\n", "A", "k", "1"},
      {"repeated section", "[A]\nx=1\n[B]\n[a]\nk=2\n", "A", "k", "2"},
      {"LF, CR LF and lone CR", "[A]\rx=1\r\nk=2\ny=3", "A", "k", "2"},
      {"no final line break", "[A]\nk=last", "A", "k", "last"},
      {"byte order mark", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "1"},
      {"UTF-8 value", "[A]\nk=C:\\Su\xC3\xADte\\\xC3\x81rea\\\n", "A", "k",
       "C:\\Su\xC3\xADte\\\xC3\x81rea\\"},
      {"unclosed header is junk", "[A]\n[B\nk=1\n", "A", "k", "1"},
      {"empty text", "", "A", "k", std::nullopt},
  };
  // Some rows pin the search order. In "[A] k=1 K=2" the first entry wins, while in "[A] x=1 [B]
  // [a] k=2" the search goes on into the later section of the same name. The line "[B" has neither
  // "]" nor "=", so it does not end section A and the k=1 after it still belongs there.
  for (const auto& c : cases) {
    EXPECT_EQ(IniFile::FromText(c.text).Read(c.section, c.key), c.expected) << c.name;
  }
}

TEST(IniFileRead, DefaultOnlyWhenAbsent) {
  const IniFile ini = IniFile::FromText("[A]\nempty=\n");
  EXPECT_EQ(ini.ReadString("A", "empty", "dflt"), "");
  EXPECT_EQ(ini.ReadString("A", "missing", "dflt"), "dflt");
}

// The after text has CR LF ends even where before has LF or no final break, because Text ends
// every line that way.
struct RewriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

// An existing entry is cut where its old value starts and the new value is appended: in "Key = old
// " the value starts at position 6, so "Key = " stays and the trailing blank goes. With an empty
// old value the line is kept through its "=", so "  k=" becomes "  k=S".
TEST(IniFileWrite, RewritesOnlyWhatChanges) {
  const RewriteCase cases[] = {
      {"empty file gets a section without leading blank line", "", "A", "k", "v", "[A]\r\nk=v\r\n"},
      {"existing key keeps its name, case and place", "[A]\nKey = old \nz=1\n", "A", "KEY", "new",
       "[A]\r\nKey = new\r\nz=1\r\n"},
      {"existing empty value", "[A]\n  k=\n", "A", "k", "S", "[A]\r\n  k=S\r\n"},
      {"value emptied", "[A]\nk=old\n", "A", "k", "", "[A]\r\nk=\r\n"},
      {"new key after the last entry, before blanks and comments of the next",
       "[A]\nx=1\n; about A\ny=2\n\n; about B\n[B]\nz=3\n", "a", "k", "v",
       "[A]\r\nx=1\r\n; about A\r\ny=2\r\nk=v\r\n\r\n; about B\r\n[B]\r\nz=3\r\n"},
      {"new key in a section without entries", "[A]\n\n[B]\n", "A", "k", "v",
       "[A]\r\nk=v\r\n\r\n[B]\r\n"},
      {"new key in the last section, no final break", "[A]\nx=1", "A", "k", "v",
       "[A]\r\nx=1\r\nk=v\r\n"},
      {"new section after one blank line", "[A]\nx=1\n", "B", "k", "v",
       "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"trailing blank lines become one", "[A]\nx=1\n\n \n\n", "B", "k", "v",
       "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"comments, junk and keys before sections survive", "; top\nloose=1\njunk line\n[A]\n", "B",
       "k", "v", "; top\r\nloose=1\r\njunk line\r\n[A]\r\n\r\n[B]\r\nk=v\r\n"},
      {"commented-out key is not reused; no entry, so right after the header", "[A]\n;k=old\n", "A",
       "k", "new", "[A]\r\nk=new\r\n;k=old\r\n"},
      {"key of the same name in another section untouched", "[B]\nk=b\n[A]\nk=a\n", "A", "k", "x",
       "[B]\r\nk=b\r\n[A]\r\nk=x\r\n"},
      {"byte order mark kept", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "2",
       "\xEF\xBB\xBF[A]\r\nk=2\r\n"},
      {"value with = and UTF-8", "[A]\n", "A", "k", "a=b \xC3\xA9", "[A]\r\nk=a=b \xC3\xA9\r\n"},
  };
  for (const auto& c : cases) {
    IniFile ini = IniFile::FromText(c.before);
    // A new key is placed by counting entries only. In the row with "; about B" the last entry of
    // A is y=2 on line index 3, so k=v is inserted at index 4 and the blank line and comment stay
    // with B.
    ini.Write(c.section, c.key, c.value);
    EXPECT_EQ(ini.Text(), c.after) << c.name;
    // Reads with the names given to Write, not those in the file, so a key written as "KEY" must
    // be found in the line that still says "Key".
    EXPECT_EQ(IniFile::FromText(ini.Text()).Read(c.section, c.key), c.value) << c.name;
  }
}

TEST(IniFileWrite, RefusesWhatCouldNotBeReadBack) {
  IniFile ini = IniFile::FromText("[A]\nk=1\n");
  // Compared after all the refused writes: Write must check and convert its arguments before it
  // touches a line, so that a raised error leaves the text unchanged.
  const std::string before = ini.Text();
  EXPECT_THROW(ini.Write("A", "k", "one\r\n[B]"), Error);
  EXPECT_THROW(ini.Write("A", "k", "one\ntwo"), Error);
  // The line would be "a=b=v", which reads back as key "a" with the value "b=v".
  EXPECT_THROW(ini.Write("A", "a=b", "v"), Error);
  EXPECT_THROW(ini.Write("A", ";k", "v"), Error);
  EXPECT_THROW(ini.Write("A", " k", "v"), Error);
  EXPECT_THROW(ini.Write("A", "", "v"), Error);
  // Trimming drops the line feed, so this name would otherwise be taken for "A".
  EXPECT_THROW(ini.Write("A\n", "k", "v"), Error);
  // "[B];x]" reads as section "B" with a comment.
  EXPECT_THROW(ini.Write("B];x", "k", "v"), Error);
  EXPECT_EQ(ini.Text(), before);
  // A "]" that does not end the line early is kept.
  ini.Write("B]C", "k", "v");
  // In "[B]C]" the first "]" is followed by "C]", which is neither empty nor a comment, so the
  // search for the closing bracket moves on to the last one.
  EXPECT_EQ(IniFile::FromText(ini.Text()).Read("B]C", "k"), "v");
}

// UTF-16 bytes of a UTF-8 text (lone surrogates as Utf8FromUtf16 gives
// them), with the byte order mark. Both builds run on little-endian machines.
std::string Utf16(const std::string& utf8, bool little_endian) {
  // The mark is added as a unit before the bytes are taken, so it follows the same byte order as
  // the text: FF FE for little-endian and, after the swap below, FE FF for big-endian.
  const std::u16string units = u"\uFEFF" + Utf16FromUtf8(utf8);
  std::string bytes(reinterpret_cast<const char*>(units.data()), units.size() * 2);
  if (!little_endian) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  }
  return bytes;
}

// The before and after fields are raw file bytes in the file's own encoding, while value and
// write_value are UTF-8 as callers see them.
struct EncodingCase {
  const char* name;
  bool ansi;  // written in Windows-1252
  std::string before;
  const char* key;  // read in BASEDADOS, UTF-8 expected:
  std::optional<std::string> value;
  const char* write_key;  // written in BASEDADOS (UTF-8 value)
  std::string write_value;
  std::string after;  // the whole file's bytes after the write
};

// Settings files written by other programs, older editors or Notepad: each
// is read, and written back in its own encoding with every other byte kept.
TEST(IniFileEncoding, KeepsTheEncodingFoundAndEveryOtherLine) {
  // BASEDADOS is the last section and ends with an entry, so a new key lands at the very end and
  // the expected file is simply these lines followed by the added one.
  const std::string utf8_lines =
      "; configura\xC3\xA7\xC3\xA3o\r\n[BASEDADOS]\r\nVERSOES=C:\\S\xC3\xA3o\\\r\nATUALIZA=N\r\n";
  const std::string added = "ATUALIZAINICIALIZADOR=S\r\n";
  // The surrogate sits in a comment line. Write checks only the section, key and value passed to
  // it, so this line goes through untouched and Text must turn it back into the same unit.
  const std::string lone_surrogate = "; \xED\xA0\x80 \r\n";  // U+D800 alone
  const EncodingCase cases[] = {
      {"Windows-1252", true,
       "; configura\xE7\xE3o\r\n[BASEDADOS]\r\nVERSOES=C:\\S\xE3o\\\r\nATUALIZA=N\r\n", "VERSOES",
       "C:\\S\xC3\xA3o\\", "ATUALIZAINICIALIZADOR", "S",
       "; configura\xE7\xE3o\r\n[BASEDADOS]\r\nVERSOES=C:\\S\xE3o\\\r\nATUALIZA=N\r\n" + added},
      {"Windows-1252 value written in the code page", true,
       "[BASEDADOS]\r\nVERSOES=C:\\S\xE3o\\\r\n; \x80\x81\x8D\r\n", "VERSOES", "C:\\S\xC3\xA3o\\",
       "VERSOES", "D:\\Su\xC3\xADte\\",
       "[BASEDADOS]\r\nVERSOES=D:\\Su\xEDte\\\r\n; \x80\x81\x8D\r\n"},
      {"Windows-1252 bytes undefined in the code page", true,
       "[BASEDADOS]\r\nVERSOES=\x81\x80\xFF\r\n", "VERSOES", "\xC2\x81\xE2\x82\xAC\xC3\xBF",
       "ATUALIZA", "S", "[BASEDADOS]\r\nVERSOES=\x81\x80\xFF\r\nATUALIZA=S\r\n"},
      {"UTF-16 LE", false, Utf16(utf8_lines, true), "ATUALIZA", "N", "ATUALIZAINICIALIZADOR", "S",
       Utf16(utf8_lines + added, true)},
      {"UTF-16 BE", false, Utf16(utf8_lines, false), "VERSOES", "C:\\S\xC3\xA3o\\",
       "ATUALIZAINICIALIZADOR", "S", Utf16(utf8_lines + added, false)},
      {"UTF-16 LE with a lone surrogate", false, Utf16(lone_surrogate + "[BASEDADOS]\r\n", true),
       "ATUALIZA", std::nullopt, "ATUALIZA", "S",
       Utf16(lone_surrogate + "[BASEDADOS]\r\nATUALIZA=S\r\n", true)},
      {"UTF-8 with a byte order mark", false, "\xEF\xBB\xBF" + utf8_lines, "VERSOES",
       "C:\\S\xC3\xA3o\\", "ATUALIZAINICIALIZADOR", "S", "\xEF\xBB\xBF" + utf8_lines + added},
      {"section line with a comment", false,
       "[BASEDADOS] ; configura\xC3\xA7\xC3\xA3o local\r\nATUALIZA=N\r\n\r\n[OUTRA]\r\nx=1\r\n",
       "ATUALIZA", "N", "VERSOES", "V",
       "[BASEDADOS] ; configura\xC3\xA7\xC3\xA3o "
       "local\r\nATUALIZA=N\r\nVERSOES=V\r\n\r\n[OUTRA]\r\nx=1\r\n"},
      {"section line with a comment, no blank", false, "[BASEDADOS];x]\r\nATUALIZA=N\r\n",
       "ATUALIZA", "N", "ATUALIZA", "S", "[BASEDADOS];x]\r\nATUALIZA=S\r\n"},
  };
  // Probes the system's code page with two bytes. E3 alone would not do, as it is the same letter
  // in Latin-1; 80 is the euro sign in Windows-1252 but a control character there.
  const bool code_page_1252 = Utf8FromAnsi("\xE3\x80") == "\xC3\xA3\xE2\x82\xAC";
  for (const auto& c : cases) {
    if (c.ansi && !code_page_1252) {
      // An unsuitable system counts as a failure, so these rows cannot drop out unnoticed; the
      // remaining rows still run.
      ADD_FAILURE() << c.name << ": the system's ANSI code page is not Windows-1252";
      continue;
    }
    IniFile ini = IniFile::FromText(c.before);
    // Must come before the write, since some rows write the very key they read.
    EXPECT_EQ(ini.Read("BASEDADOS", c.key), c.value) << c.name;
    ini.Write("BASEDADOS", c.write_key, c.write_value);
    EXPECT_EQ(ini.Text(), c.after) << c.name;
    // Parsing the output afresh shows that its encoding is recognised again, by its mark or by its
    // bytes.
    EXPECT_EQ(IniFile::FromText(ini.Text()).Read("BASEDADOS", c.write_key), c.write_value)
        << c.name;
  }
}

// A character the file's code page has no byte for is refused, not replaced
// by a look-alike that would name another folder.
TEST(IniFileEncoding, TextTheCodePageCannotHoldIsRefused) {
  // The byte E3 followed by "o" is not valid UTF-8, and this alone makes the file count as ANSI.
  // With plain ASCII text the file would be UTF-8 and both writes below would succeed.
  IniFile ini = IniFile::FromText("[BASEDADOS]\r\nVERSOES=C:\\S\xE3o\\\r\n");
  const std::string before = ini.Text();
  EXPECT_THROW(ini.Write("BASEDADOS", "VERSOES", "C:\\\xCE\xA9\\"), Error);  // Greek Omega
  EXPECT_THROW(ini.Write("BASEDADOS", "VERSOES", "C:\\\xC4\x80\\"), Error);  // A with macron
  EXPECT_EQ(ini.Text(), before);
}

// Reading never raises: a section or key the code page cannot hold (or that
// is not UTF-8) cannot be in the file, so it reads as absent.
TEST(IniFileEncoding, NameTheCodePageCannotHoldReadsAsAbsent) {
  const IniFile ini = IniFile::FromText("[BASEDADOS]\r\nVERSOES=C:\\S\xE3o\\\r\nCHAVE=1\r\n");
  const std::pair<std::string, std::string> names[] = {{"BASEDADOS", "\xCE\xA9"},  // Greek Omega
                                                       {"\xC4\x80", "VERSOES"},    // A with macron
                                                       {"BASEDADOS", "VERSOES\xFF"},   // not UTF-8
                                                       {"\xE9", "CHAVE"},              // not UTF-8
                                                       {"\xCE\xA9", "\xE2\x98\x83"}};  // both
  for (const auto& [section, key] : names) {
    std::optional<std::string> value;
    // The value is declared outside the macro so that it can be checked afterwards, and an
    // exception is reported together with the names that caused it.
    EXPECT_NO_THROW(value = ini.Read(section, key)) << section << "/" << key;
    EXPECT_EQ(value, std::nullopt) << section << "/" << key;
    // The default is returned as given and never passes through the code page.
    EXPECT_EQ(ini.ReadString(section, key, "padrão"), "padrão") << section << "/" << key;
  }
  // The names that can stand in the file are still found.
  EXPECT_EQ(ini.Read("basedados", "chave"), "1");
  // The text and names of a fuzz input that once raised here.
  const IniFile found = IniFile::FromText("\x07\xBB\xBF[A]\nk=1\r\n[a]\rK==2\n  ;c\n[B]\njunk\n");
  // The literal is split because "c" is a hexadecimal digit and would otherwise be read as part of
  // the escape before it.
  EXPECT_EQ(found.Read("i.\xE9"
                       "cializYdor",
                       "servidor"),
            std::nullopt);
  // The stray bytes before "[A]" keep the first line from being a section, so k=1 lies outside
  // any. The match is "K==2" under "[a]", whose value is everything after the first "=".
  EXPECT_EQ(found.Read("A", "K"), "=2");
}

// Bytes that are not UTF-8 written into a UTF-8 file would make the whole
// file read as ANSI afterwards, and its other letters as other characters.
TEST(IniFileEncoding, TextNotUtf8IsRefusedInAUtf8File) {
  // Runs once without and once with the byte order mark, as the two are separate encodings inside
  // IniFile.
  for (const std::string& before :
       {std::string("[BASEDADOS]\r\nVERSOES=C:\\S\xC3\xA3o\\\r\n"),
        std::string("\xEF\xBB\xBF[BASEDADOS]\r\nVERSOES=C:\\S\xC3\xA3o\\\r\n")}) {
    IniFile ini = IniFile::FromText(before);
    EXPECT_THROW(ini.Write("BASEDADOS", "VERSOES", "C:\\S\xE3o\\"), Error);
    EXPECT_THROW(ini.Write("BASEDADOS", "CHAVE\xFF", "1"), Error);
    EXPECT_THROW(ini.Write("BASE\xFF", "CHAVE", "1"), Error);
    // These texts already have CR LF ends, so Text gives them back byte for byte and can be
    // compared with before directly.
    EXPECT_EQ(ini.Text(), before);
    EXPECT_EQ(IniFile::FromText(ini.Text()).Read("BASEDADOS", "VERSOES"), "C:\\S\xC3\xA3o\\");
    // The same kind of name that makes Write raise is merely absent for Read.
    EXPECT_EQ(ini.Read("BASEDADOS", "VERSOES\xFF"), std::nullopt);
  }
}

TEST(IniFileEncoding, AnsiFileOnDiskKeepsItsBytes) {
  TempDir dir("Su\xC3\xADte");
  const std::string path = dir.file("ConfLocais.ini");
  const std::string before = "[BASEDADOS]\r\nVERSOES=C:\\S\xE3o\\\r\n; \xE9\r\n";
  WriteFile(path, before);
  IniFile(path).WriteString("BASEDADOS", "ATUALIZAINICIALIZADOR", "S");
  // The new key goes after VERSOES, the last entry, and so before the comment. The E3 and E9 bytes
  // must come back as they were, not converted to UTF-8.
  EXPECT_EQ(ReadFile(path),
            "[BASEDADOS]\r\nVERSOES=C:\\S\xE3o\\\r\nATUALIZAINICIALIZADOR=S\r\n; \xE9\r\n");
}

// No file of the folder but the expected ones (no temporary left behind).
std::vector<std::string> FolderNames(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(dir.path()))) {
    names.push_back(Utf8FromPath(entry.path().filename()));
  }
  // The order in which a directory iterator gives entries is unspecified, so the names are sorted
  // to make the comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(IniFileSave, MissingFileReadsEmptyAndIsCreated) {
  TempDir dir("Su\xC3\xADte Tarn");
  const std::string path = dir.file("ConfLocais.ini");
  IniFile ini(path);
  EXPECT_EQ(ini.Read("A", "k"), std::nullopt);
  ini.WriteString("A", "k", "v");
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=v\r\n");
  // The exact list shows that the temporary file used for the save is gone.
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"ConfLocais.ini"});
  // A second object reads from the disk, so this cannot pass on the first object's memory alone.
  EXPECT_EQ(IniFile(path).Read("A", "k"), "v");
}

TEST(IniFileSave, RewritesAnExistingFileWhole) {
  TempDir dir;
  const std::string path = dir.file("s.ini");
  WriteFile(path, "; keep\n[A]\nk=1\n[B]\nj=2");
  IniFile ini(path);
  ini.WriteString("B", "n", "3");
  // The input's last line had no break; it must gain one before the new entry, or the two would
  // run together as "j=2n=3".
  EXPECT_EQ(ReadFile(path), "; keep\r\n[A]\r\nk=1\r\n[B]\r\nj=2\r\nn=3\r\n");
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"s.ini"});
}

TEST(IniFileSave, ReadOnlyFileRaisesAndStaysAsItWas) {
  TempDir dir;
  const std::string path = dir.file("s.ini");
  WriteFile(path, "[A]\nk=1\n");
  const auto native = PathFromUtf8(path);
  // Marks the file read-only: the read-only attribute on Windows, no write
  // bits on POSIX (which the editor honours even for root).
  std::filesystem::permissions(native,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  IniFile ini(path);
  // Caught by hand instead of with EXPECT_THROW because the message is checked too: it must name
  // the file.
  try {
    ini.WriteString("A", "k", "2");
    FAIL() << "no error raised";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
  // Write permission is given back so that the file can be deleted afterwards, which Windows may
  // refuse for a read-only file.
  std::filesystem::permissions(native, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // The LF ends are telling: any rewrite would have turned them into CR LF, even with the same
  // value.
  EXPECT_EQ(ReadFile(path), "[A]\nk=1\n");
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"s.ini"});
}

TEST(IniFileSave, FailedReplaceLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("s.ini");
  WriteFile(path, "[A]\nk=1\n");
  // Loaded while the file still exists, since the constructor raises for a folder and the failure
  // has to come from the save.
  IniFile ini(path);
  // The target turns into a non-empty folder, which no rename can replace.
  std::filesystem::remove(PathFromUtf8(path));
  std::filesystem::create_directories(PathFromUtf8(path) / "inside");
  EXPECT_THROW(ini.WriteString("A", "k", "2"), Error);
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"s.ini"});
  // The folder in the target's place must survive the failed save with its content.
  EXPECT_TRUE(FolderExists(path + "/inside"));
}

TEST(IniFileSave, MissingFolderRaises) {
  TempDir dir;
  // Construction succeeds, as a file in a missing folder reads as empty; the error comes only with
  // the save.
  IniFile ini(dir.file("no-such-folder") + "/s.ini");
  EXPECT_THROW(ini.WriteString("A", "k", "v"), Error);
  // The save must not create the missing folder or leave anything in its parent.
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{});
}

TEST(IniFileSave, FolderInsteadOfFileCannotBeRead) {
  TempDir dir;
  // A folder exists, so it must not pass for a missing file and read as empty settings.
  EXPECT_THROW(IniFile{dir.path()}, Error);
}

TEST(IniFileSave, TextWithoutFileCannotBeSaved) {
  // FromText leaves the path empty, and Save refuses that before it tries to write anything.
  EXPECT_THROW(IniFile::FromText("[A]\n").Save(), Error);
}

}  // namespace
}  // namespace tarnpro
