/*
 * Checks the release file's reader and writer against each other, then the faults the reader must
 * refuse. Most round trips start from Sample(), write it, parse the text and compare a second
 * writing with the first, because the structs define no equality. The refusal cases are a table of
 * small texts, each with a fragment its error message must hold. The last test covers the time
 * conversions and the hex helpers.
 */
#include "formats/release_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarnpro {
namespace {

// Long enough and in lower case, so it passes the reader's digest check; it is not the digest of
// any listed content.
const std::string kDigest(128, 'a');

// Holds one rollout of each written form: full, halted and partial. Channel, background and
// patches stay unset, so the tests that need a background or patches add them to their copy.
ReleaseFile Sample() {
  ReleaseFile release;
  release.serial = 1765843260;
  release.published = 1765843260;
  release.files = {{"tarnpro/versao.txt", 40, kDigest}, {"sqlite/win64/sqlite3.def", 9, kDigest}};
  release.rollouts = {{"TarnProSis", "1.1.0.61", 100, false},
                      {"TarnPDV", "1.1.0.58", 0, true},
                      {"TarnPro", "1.1.0.56", 5, false}};
  release.reverts = {{"TarnPDV", "1.1.0.50"}};
  release.keys = {"RWQkey1"};
  release.next_keys = {"RWQkey2"};
  return release;
}

TEST(ReleaseFile, TextReadsBackAndAPersonCanReadIt) {
  const std::string text = ReleaseText(Sample());
  // rfind with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(
      text.rfind("TarnPro release 1\r\nserial 1765843260\r\npublished 2025-12-16T00:01:00Z\r\n", 0),
      0u);
  // The leading line end ties the match to the start of a line, and the two lines in one string
  // also fix their order.
  EXPECT_NE(text.find("\r\nrollout TarnPDV 1.1.0.58 halted\r\nrollout TarnPro 1.1.0.56 5%\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\nrevert TarnPDV 1.1.0.50\r\nkey RWQkey1\r\nnext-key RWQkey2\r\n"),
            std::string::npos);
  const ReleaseFile back = ParseRelease(text);
  EXPECT_EQ(ReleaseText(back), text);
  ASSERT_NE(back.File("sqlite/win64/sqlite3.def"), nullptr);
  EXPECT_EQ(back.File("sqlite/win64/sqlite3.def")->size, 9);
  // The whole path must match; its last part alone finds nothing.
  EXPECT_EQ(back.File("sqlite3.def"), nullptr);
  EXPECT_EQ(back.Rollout("TarnPro", "1.1.0.56")->percent, 5);
  EXPECT_EQ(back.Rollout("TarnPro", "1.1.0.55"), nullptr);
  ASSERT_NE(back.Revert("TarnPDV"), nullptr);
  EXPECT_EQ(back.Revert("TarnPDV")->version, "1.1.0.50");
  EXPECT_EQ(back.Revert("TarnProSis"), nullptr);
  // LF alone, and lines of a kind a later publisher may add.
  std::string lf = text + "mirror http://x\r\n";
  // Erases the CR of each pair and leaves the LF, until no pair is found. The result must equal
  // the text before "mirror" was added, which shows that the line was skipped and the line ends
  // were restored.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  EXPECT_EQ(ReleaseText(ParseRelease(lf)), text);
}

TEST(ReleaseFile, MalformedFilesAreRefusedWithTheirLine) {
  const std::string head = "TarnPro release 1\r\nserial 5\r\npublished 2025-12-16T00:00:00Z\r\n";
  const std::string key = "key RWQ\r\n";
  struct Case {
    const char* label;
    std::string text;
    const char* fragment;
  };
  const std::vector<Case> cases = {
      {"empty", "", "not a release file"},
      {"another format", "TarnPro release 2\r\n" + head.substr(19) + key, "not a release file"},
      {"no key", head, "without a key"},
      {"no serial", "TarnPro release 1\r\npublished 2025-12-16T00:00:00Z\r\n" + key,
       "without serial"},
      {"two serials", head + "serial 6\r\n" + key, "line 4"},
      {"negative serial", "TarnPro release 1\r\nserial -5\r\n", "line 2"},
      {"serial with a sign", "TarnPro release 1\r\nserial +5\r\n", "line 2"},
      {"31 February", "TarnPro release 1\r\npublished 2025-02-31T00:00:00Z\r\n", "line 2"},
      {"local time", "TarnPro release 1\r\npublished 2025-02-01T00:00:00\r\n", "line 2"},
      {"short digest", head + "file a 1 abc\r\n" + key, "line 4"},
      {"upper-case digest", head + "file a 1 " + std::string(128, 'A') + "\r\n" + key, "line 4"},
      {"a file twice", head + "file a 1 " + kDigest + "\r\nfile a 2 " + kDigest + "\r\n" + key,
       "line 5"},
      {"rollout over 100", head + "rollout TarnPDV 1.0 101%\r\n" + key, "line 4"},
      {"rollout without %", head + "rollout TarnPDV 1.0 50\r\n" + key, "line 4"},
      {"a version twice", head + "rollout A 1 5%\r\nrollout A 1 halted\r\n" + key, "line 5"},
      {"two blanks", head + "key  RWQ\r\n", "line 4"},
      {"a format this program does not read", head + "format 3\r\n" + key, "format 3"},
      {"format 0", head + "format 0\r\n" + key, "line 4"},
      {"two formats", head + "format 2\r\nformat 2\r\n" + key, "line 5"},
      {"delta without the target's digest",
       head + "delta A 1 2 5 " + kDigest + " 6 " + kDigest + " 7\r\n" + key, "line 4"},
      {"delta of a negative size",
       head + "delta A 1 2 -5 " + kDigest + " 6 " + kDigest + " 7 " + kDigest + "\r\n" + key,
       "line 4"},
      {"a patch twice",
       head + "delta A 1 2 5 " + kDigest + " 6 " + kDigest + " 7 " + kDigest + "\r\n" +
           "delta A 1 2 9 " + kDigest + " 6 " + kDigest + " 7 " + kDigest + "\r\n" + key,
       "line 5"},
      {"an executable-aware patch twice",
       head + "delta2 A 1 2 5 " + kDigest + " 6 " + kDigest + " 7 " + kDigest + "\r\n" +
           "delta2 A 1 2 9 " + kDigest + " 6 " + kDigest + " 7 " + kDigest + "\r\n" + key,
       "line 5"},
      {"delta2 without the target's digest",
       head + "delta2 A 1 2 5 " + kDigest + " 6 " + kDigest + " 7\r\n" + key, "line 4"},
      {"revert without a version", head + "revert TarnPDV\r\n" + key, "line 4"},
      {"revert with a percentage", head + "revert TarnPDV 1.0 5%\r\n" + key, "line 4"},
      {"an entry reverted twice", head + "revert A 1\r\nrevert A 2\r\n" + key, "line 5"},
      {"background neither on nor off", head + "background S\r\n" + key, "line 4"},
      {"background without a word", head + "background\r\n" + key, "line 4"},
      {"background twice", head + "background on\r\nbackground off\r\n" + key, "line 5"},
  };
  for (const Case& c : cases) {
    try {
      ParseRelease(c.text);
      // Records the failure without leaving the loop, so one run reports every case that was
      // wrongly accepted.
      ADD_FAILURE() << c.label << ": accepted";
    } catch (const Error& error) {
      // The label goes into the output because all cases share this one check.
      EXPECT_NE(std::string(error.what()).find(c.fragment), std::string::npos)
          << c.label << ": " << error.what();
    }
  }
}

TEST(ReleaseFile, PatchLinesReadBackAndTheFormatLineIsOptional) {
  ReleaseFile release = Sample();
  const std::string other(128, 'b');
  // Patch, source and target have different digests and sizes, so fields swapped in writing or
  // reading would show. The format is left at its default of 1.
  release.deltas = {{"TarnProSis", "1.1.0.59", "1.1.0.61", 5000, kDigest, 900000, other, 910000,
                     std::string(128, 'c')}};
  const std::string text = ReleaseText(release);
  EXPECT_NE(text.find("\r\nformat 2\r\n"), std::string::npos);
  const ReleaseFile back = ParseRelease(text);
  EXPECT_EQ(ReleaseText(back), text);
  const ReleaseDelta* delta = back.Delta("TarnProSis", "1.1.0.59", "1.1.0.61");
  ASSERT_NE(delta, nullptr);
  EXPECT_EQ(delta->patch_size, 5000);
  EXPECT_EQ(delta->source_hex, other);
  EXPECT_EQ(delta->target_size, 910000);
  // A patch has a direction: the same two versions in reverse order are another step.
  EXPECT_EQ(back.Delta("TarnProSis", "1.1.0.61", "1.1.0.59"), nullptr);
  // A file without a format line is of format 1 and still read.
  std::string first = text;
  // Ten characters are "format 2" with its CR LF. The writer puts the line back, so the result
  // equals the full text again.
  first.erase(first.find("format 2\r\n"), 10);
  EXPECT_EQ(ReleaseText(ParseRelease(first)), text);
}

TEST(ReleaseFile, BothPatchFormatsOfOneStepReadBackApart) {
  ReleaseFile release = Sample();
  ReleaseDelta plain{"QuovaBackUp", "1.0.0.10", "1.0.0.12", 5000,   kDigest,
                     900,           kDigest,    910,        kDigest};
  // The copy shares entry, versions, source and target with the plain patch; only patch size and
  // format differ. The lookups below can therefore tell them apart by format alone.
  ReleaseDelta exe = plain;
  exe.patch_size = 2000;
  exe.format = 2;
  release.deltas = {plain, exe};
  const std::string text = ReleaseText(release);
  EXPECT_NE(text.find("\r\ndelta2 QuovaBackUp 1.0.0.10 1.0.0.12 2000 "), std::string::npos);
  // The format line stays 2: launchers of today refuse a higher one.
  EXPECT_NE(text.find("\r\nformat 2\r\n"), std::string::npos);
  const ReleaseFile back = ParseRelease(text);
  EXPECT_EQ(ReleaseText(back), text);
  ASSERT_NE(back.Delta("QuovaBackUp", "1.0.0.10", "1.0.0.12", 2), nullptr);
  EXPECT_EQ(back.Delta("QuovaBackUp", "1.0.0.10", "1.0.0.12", 2)->patch_size, 2000);
  // Without a format argument the lookup asks for format 1 and must return the plain patch, not
  // the smaller one.
  EXPECT_EQ(back.Delta("QuovaBackUp", "1.0.0.10", "1.0.0.12")->patch_size, 5000);
  // A line of a kind a reader does not know is skipped, as readers of the
  // first patch format skip "delta2".
  std::string later = text;
  // Replaces the kind with one of the same length that the reader does not know, and leaves the
  // fields as they are. The plain patch must survive alone.
  later.replace(later.find("delta2 "), 7, "delta9 ");
  const ReleaseFile skipped = ParseRelease(later);
  // ASSERT stops the test here when the count is wrong, so the index below is not read from an
  // empty list.
  ASSERT_EQ(skipped.deltas.size(), 1u);
  EXPECT_EQ(skipped.deltas[0].format, 1);
}

// The publisher's default of the background mode: read back as written, and
// no higher format for it, since readers without it skip a kind they do not
// know (as they skip "mirror" above): its text without the line is the same
// file to them.
TEST(ReleaseFile, TheBackgroundDefaultNeedsNoNewFormat) {
  // The three states are unset, on and off; unset must not turn into off on the way.
  for (const std::optional<bool> background :
       {std::optional<bool>{}, std::optional<bool>{true}, std::optional<bool>{false}}) {
    ReleaseFile release = Sample();
    release.background = background;
    const std::string text = ReleaseText(release);
    EXPECT_NE(text.find("\r\nformat 2\r\n"), std::string::npos);
    const std::string line = !background   ? ""
                             : *background ? "background on\r\n"
                                           : "background off\r\n";
    // With a value, the first "background" in the text must be where the complete line starts.
    // Without one, the word must not occur.
    EXPECT_EQ(text.find("background"), background ? text.find(line) : std::string::npos) << text;
    const ReleaseFile back = ParseRelease(text);
    EXPECT_EQ(back.background, background);
    EXPECT_EQ(ReleaseText(back), text);
    // What a reader that skips the line keeps is the file without it.
    std::string without = text;
    if (background) without.erase(without.find(line), line.size());
    ReleaseFile skipped = release;
    // The expected value is built by clearing the field, and the tested one by cutting the line
    // out of the text; both must write the same file.
    skipped.background.reset();
    EXPECT_EQ(ReleaseText(ParseRelease(without)), ReleaseText(skipped));
  }
}

TEST(ReleaseFile, UtcTimesAndHex) {
  // The start of 1970, a leap day, the sample's date and the last second of 2099, which no longer
  // fits a signed 32-bit number.
  for (const std::int64_t when : {0LL, 951782400LL, 1765843260LL, 4102444799LL}) {
    EXPECT_EQ(ParseUtcTime(UtcTimeText(when)), when) << when;
  }
  EXPECT_EQ(UtcTimeText(951782400), "2000-02-29T00:00:00Z");
  // Midnight has one spelling: hour 24 is refused, as is 29 February in 2001, which is no leap
  // year.
  EXPECT_EQ(ParseUtcTime("2000-02-29T24:00:00Z"), std::nullopt);
  EXPECT_EQ(ParseUtcTime("2001-02-29T00:00:00Z"), std::nullopt);
  // The length is given because the literal starts with a zero byte, at which the string would
  // otherwise end.
  EXPECT_EQ(HexText(std::string("\x00\x7f\xff", 3)), "007fff");
  // Digits of either case are read, while writing gives lower case. A character that is no hex
  // digit and an odd number of digits both give nullopt.
  EXPECT_EQ(BytesOfHex("007FfF"), std::string("\x00\x7f\xff", 3));
  EXPECT_EQ(BytesOfHex("0g"), std::nullopt);
  EXPECT_EQ(BytesOfHex("abc"), std::nullopt);
}

}  // namespace
}  // namespace tarnpro
