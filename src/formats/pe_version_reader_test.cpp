#include "formats/pe_version_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

std::string Fixture(const std::string& name) { return test_support::FixtureProgram(name); }

// Returns "" when the read succeeds. Only Error is caught, so another exception type escapes and
// fails the test.
std::string ErrorText(const std::string& bytes) {
  try {
    ReadVersionTextFromBytes(bytes);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Offset of the version resource in a file: its block starts 6 bytes before
// the UTF-16 key "VS_VERSION_INFO". Found without the reader.
std::size_t VersionBlockOffset(const std::string& bytes) {
  // The length is given because the text contains NUL bytes: 15 letters and the ending NUL, two
  // bytes each, make 32.
  const std::string key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0", 32);
  const std::size_t at = bytes.find(key);
  // Without the second test, a key within the first 6 bytes would make the subtraction wrap.
  if (at == std::string::npos || at < 6) return std::string::npos;
  return at - 6;
}

// The block's first two bytes are its own length, low byte first. The block must exist, since the
// offset is used without a test.
std::size_t VersionBlockEnd(const std::string& bytes) {
  const std::size_t start = VersionBlockOffset(bytes);
  return start + (static_cast<unsigned char>(bytes[start]) |
                  static_cast<std::size_t>(static_cast<unsigned char>(bytes[start + 1])) << 8);
}

void PutU16(std::string& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

TEST(PeVersionReader, ReadsTheFileVersionOfEveryFixture) {
  const struct {
    const char* file;
    const char* version;
  } cases[] = {
      {"old/TarnProSis.exe", "1.1.0.50"},
      {"old/TarnPDV.exe", "1.1.0.50"},
      {"old/TarnPro.exe", "1.1.0.55"},
      {"old/QuovaBackUp.exe", "1.0.0.10"},
      {"new/TarnProSis.exe", "1.1.0.61"},
      {"new/TarnPDV.exe", "1.1.0.58"},
      {"new/TarnPro.exe", "1.1.0.56"},
      {"new/QuovaBackUp.exe", "1.0.0.12"},
      {"special/commas.exe", "1, 1, 0, 55"},  // returned unchanged
      {"special/multilang.exe",
       "2.0.0.2 (Portugu\xC3\xAAs)"},  // first translation, not first table
      {"special/nofileversion.exe", ""},
      {"special/pe32.exe", "1.0.32.7"},  // 32-bit image
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(ReadVersionText(Fixture(c.file)), c.version);
  }
}

// The text, or the error's text.
std::string Outcome(const std::function<std::string()>& read) {
  try {
    return "text: " + read();
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

// The file is read where its headers point, not whole: a file and its bytes
// give one answer, cut short, and behind a sparse tail of 1 GiB (a large
// build with its payload) too.
TEST(PeVersionReader, AFileAndItsBytesGiveOneAnswer) {
  TempDir dir;
  const std::string copy = dir.file("program.exe");
  for (const char* name : {"new/TarnProSis.exe", "special/pe32.exe", "special/multilang.exe",
                           "special/noversion.exe"}) {
    SCOPED_TRACE(name);
    const std::string whole = ReadFile(Fixture(name));
    for (const std::size_t size : {whole.size(), whole.size() / 2, std::size_t{100}}) {
      const std::string bytes = whole.substr(0, size);
      WriteFile(copy, bytes);
      EXPECT_EQ(Outcome([&] { return ReadVersionText(copy); }),
                Outcome([&] { return ReadVersionTextFromBytes(bytes); }))
          << size << " bytes";
    }
    WriteFile(copy, whole);
    std::filesystem::resize_file(PathFromUtf8(copy), std::uintmax_t{1} << 30);
    EXPECT_EQ(Outcome([&] { return ReadVersionText(copy); }),
              Outcome([&] { return ReadVersionTextFromBytes(whole); }));
  }
}

TEST(PeVersionReader, FailsWithoutVersionResourceOrPeFile) {
  try {
    ReadVersionText(Fixture("special/noversion.exe"));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "No version info loaded");
  }

  TempDir dir;
  const std::string missing = dir.file("absent.exe");
  try {
    ReadVersionText(missing);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // Only the path is looked for, because the system's reason text can differ.
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }

  // Three of these are shorter than the 64 bytes of a DOS header. The 4096 letters pass that size
  // test but begin with "MM" instead of "MZ".
  for (const std::string& bytes : {std::string(), std::string("MZ"), std::string(4096, 'M'),
                                   std::string("[BASEDADOS]\r\nVERSOES=C:\\v\r\n")}) {
    EXPECT_NE(ErrorText(bytes).find("Not a Windows executable"), std::string::npos);
  }
  // An ELF program is no Windows executable either.
  std::string elf = ReadFile(Fixture("special/pe32.exe"));
  // Four bytes replace four, so the rest of the file stays a valid image. The literal is split so
  // that the E is not taken as part of the hex escape.
  elf.replace(0, 4,
              "\x7F"
              "ELF");
  EXPECT_NE(ErrorText(elf).find("Not a Windows executable"), std::string::npos);
}

TEST(PeVersionReader, ReadsThroughAPathWithAccentsAndBlanks) {
  TempDir dir("vers\xC3\xA3o com espa\xC3\xA7o");
  const std::string copy = dir.file("Atualiza\xC3\xA7\xC3\xA3o.exe");
  WriteFile(copy, ReadFile(Fixture("new/TarnPro.exe")));
  EXPECT_EQ(ReadVersionText(copy), "1.1.0.56");
}

TEST(PeVersionReader, FirstTranslationChoosesTheTable) {
  const std::string original = ReadFile(Fixture("special/multilang.exe"));
  // The Translation value lists 0x416/1200 first; rewrite that language.
  const std::string first_translation("\x16\x04\xB0\x04\x09\x04\xB0\x04", 8);
  const std::size_t at = original.find(first_translation);
  ASSERT_NE(at, std::string::npos);
  const struct {
    unsigned language;
    const char* version;
  } cases[] = {
      {0x040C,
       "3.0.0.3 (Fran\xC3\xA7"
       "ais \xF0\x9F\x9A\x80)"},  // upper-case name, surrogate pair
      {0x0409, "1.0.0.1 (English)"},
      {0x0407, "1.0.0.1 (English)"},  // no such table: the first one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    std::string bytes = original;
    // Replaces only the language of the first pair; with 0x040C the reader then looks for the
    // table 040C04B0.
    PutU16(bytes, at, c.language);
    EXPECT_EQ(ReadVersionTextFromBytes(bytes), c.version);
  }
  // Without a Translation value the first table counts.
  std::string bytes = original;
  const std::string key("T\0r\0a\0n\0s\0l\0a\0t\0i\0o\0n\0", 22);
  const std::size_t key_at = bytes.find(key);
  ASSERT_NE(key_at, std::string::npos);
  // The key keeps its length, so the blocks still parse; it just no longer matches "Translation".
  bytes[key_at] = 'X';
  EXPECT_EQ(ReadVersionTextFromBytes(bytes), "1.0.0.1 (English)");
}

TEST(PeVersionReader, EveryTruncationBeforeTheVersionDataFails) {
  for (const char* name : {"special/pe32.exe", "special/multilang.exe"}) {
    SCOPED_TRACE(name);
    const std::string whole = ReadFile(Fixture(name));
    const std::string expected = ReadVersionTextFromBytes(whole);
    // The first offset after the version block. A cut of exactly this size is the shortest one
    // that holds the block whole.
    const std::size_t end = VersionBlockEnd(whole);
    ASSERT_LE(end, whole.size());
    for (std::size_t size = 0; size < whole.size(); ++size) {
      const std::string cut = whole.substr(0, size);
      if (size < end) {
        EXPECT_NE(ErrorText(cut), "") << "cut at " << size;
      } else {
        // What follows the version data may be missing without harm.
        try {
          EXPECT_EQ(ReadVersionTextFromBytes(cut), expected) << "cut at " << size;
        } catch (const Error&) {
        }
      }
    }
  }
}

TEST(PeVersionReader, DamagedStructuresFailWithAClearError) {
  const std::string original = ReadFile(Fixture("special/pe32.exe"));
  // Takes the low 16 bits of the header offset, which is enough while the fixture's PE header
  // starts below 0x10000.
  const std::size_t pe = static_cast<unsigned char>(original[0x3C]) |
                         static_cast<std::size_t>(static_cast<unsigned char>(original[0x3D])) << 8;
  // The signature takes 4 bytes and the file header 20. The section table follows the optional
  // header, whose size is stored at pe + 20.
  const std::size_t optional = pe + 24;
  const std::size_t sections = optional + (static_cast<unsigned char>(original[pe + 20]) |
                                           static_cast<unsigned char>(original[pe + 21]) << 8);
  const std::size_t version = VersionBlockOffset(original);
  ASSERT_NE(version, std::string::npos);
  // Each case overwrites one 16-bit field. The resource address is directory entry 2, at optional
  // + 96 + 16, and the extra 2 selects its upper half. In a section header the raw data offset is
  // at 20, and the added 40 skips the first section. The first child is at version + 92: a 6-byte
  // header and 32-byte key align to 40, and the fixed file info takes 52 more.
  const struct {
    const char* what;
    std::size_t at;
    unsigned value;
    const char* error;
  } cases[] = {
      {"PE header offset past the end", 0x3C, 0xFFFF, "Not a Windows executable"},
      {"unknown optional header", optional, 0x0107, "Not a Windows executable"},
      {"optional header too short", pe + 20, 0x0010, "Damaged"},
      {"section count too large", pe + 6, 0x7FFF, "Damaged"},
      {"resource address outside sections", optional + 96 + 16 + 2, 0x7FFF, "Damaged"},
      {"resource section raw data past the end", sections + 40 + 20 + 2, 0x00FF, "Damaged"},
      {"resource section data moved", sections + 40 + 20, 0xFE00, "Damaged"},
      {"version block longer than its resource", version, 0xFFF0, "Damaged"},
      {"version block shorter than its header", version, 0x0004, "Damaged"},
      {"first child of zero length", version + 92, 0x0000, "Damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = original;
    PutU16(bytes, c.at, c.value);
    EXPECT_NE(ErrorText(bytes).find(c.error), std::string::npos) << ErrorText(bytes);
  }
}

// Every single-byte change over the headers and the resources either reads a
// version or fails with an Error; none may read outside the bytes (the
// sanitizer and valgrind runs check that part).
TEST(PeVersionReader, SurvivesEveryByteChange) {
  for (const char* name : {"special/pe32.exe", "special/multilang.exe"}) {
    SCOPED_TRACE(name);
    std::string bytes = ReadFile(Fixture(name));
    const std::size_t version = VersionBlockOffset(bytes);
    ASSERT_NE(version, std::string::npos);
    // The first range covers the headers, the second the 1024 bytes before the version block,
    // where the resource directories are expected, and the block itself.
    std::vector<std::pair<std::size_t, std::size_t>> ranges = {
        {0, 1024}, {version - 1024, VersionBlockEnd(bytes)}};
    int errors = 0;
    for (const auto& [from, to] : ranges) {
      for (std::size_t at = from; at < to && at < bytes.size(); ++at) {
        const char kept = bytes[at];
        // Tries all bits clear, all bits set, the top bit alone and the old value with its lowest
        // bit flipped; some of these may equal the old byte.
        for (const int value : {0x00, 0xFF, 0x80, static_cast<unsigned char>(kept) ^ 0x01}) {
          bytes[at] = static_cast<char>(value);
          try {
            ReadVersionTextFromBytes(bytes);
          } catch (const Error&) {
            ++errors;
          }
        }
        // Restored so that each attempt differs from the fixture in one byte only.
        bytes[at] = kept;
      }
    }
    // If no change caused an Error, the loop did not reach any bytes that the reader checks.
    EXPECT_GT(errors, 0);
  }
}

}  // namespace
}  // namespace tarnpro
