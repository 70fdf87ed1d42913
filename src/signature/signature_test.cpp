/*
 * Checks signature parsing, verification and key lookup against stored minisign fixtures and,
 * under TARNPRO_POSIX, against signatures the minisign tool makes during the run. Helpers split a
 * good text into lines, change one line or the bytes behind its base64, and join it again, so that
 * a bad case can differ from a good file in one known place. SignatureTest gives its tests a
 * payload copy they may damage. Line indexes follow the format: 1 is the signature or the public
 * key, 2 the trusted comment, 3 the global signature.
 */
#include "signature/signature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/platform.h"
#include "signature/base64.h"
#include "support/split_lines.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

std::string FixturePath(const std::string& name) {
  return test_support::SourceTreePath("tests/fixtures/minisign/" + name);
}

std::string Fixture(const std::string& name) { return ReadFile(FixturePath(name)); }

std::vector<std::string> Lines(const std::string& text) {
  return test_support::SplitLines(text, "\n");
}

// Ends the last line with a newline too; an empty list gives an empty text.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Decodes one base64 line of a file, lets the edit change the bytes and puts
// the re-encoded line back.
std::string EditBase64Line(const std::string& text, std::size_t index,
                           const std::function<void(std::string&)>& edit) {
  std::vector<std::string> lines = Lines(text);
  // at() throws when the text has too few lines, so a wrong index fails the test instead of
  // reading past the end, and the plain index below is then in range.
  std::string bytes = Base64Decode(lines.at(index)).value();
  edit(bytes);
  lines[index] = Base64Encode(bytes);
  return Join(lines);
}

// The new line goes in as it stands, so it can hold text that is not base64 at all.
std::string ReplaceLine(const std::string& text, std::size_t index, const std::string& line) {
  std::vector<std::string> lines = Lines(text);
  lines.at(index) = line;
  return Join(lines);
}

// GoogleTest builds a new object for each test, so the directory and the payload copy are fresh
// every time, and a test that rewrites payload_ cannot affect another one or the fixture in the
// source tree.
class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    payload_ = dir_.file("payload.bin");
    WriteFile(payload_, Fixture("payload.bin"));
  }
  TempDir dir_;
  std::string payload_;
  const std::string key_ = Fixture("key.pub");
  const std::string other_key_ = Fixture("other.pub");
  const std::string hashed_ = Fixture("payload.bin.minisig");
  const std::string legacy_ = Fixture("payload.bin.legacy.minisig");
};

TEST_F(SignatureTest, PrehashedSignaturesVerifyAndLegacyOnesAreRefused) {
  EXPECT_TRUE(VerifyFileSignature(payload_, hashed_, key_, "payload.bin"));
  EXPECT_TRUE(ParseSignature(hashed_).prehashed);
  EXPECT_FALSE(ParseSignature(legacy_).prehashed);
  // A legacy signature made by the right key for the right file is refused
  // like a wrong one, and the reason says why.
  const SignatureVerdict legacy =
      CheckFileSignature(payload_, std::nullopt, legacy_, key_, "payload.bin");
  EXPECT_FALSE(legacy.valid);
  // Looks for one word only, so the rest of the reason can be reworded.
  EXPECT_NE(legacy.reason.find("legacy"), std::string::npos) << legacy.reason;
  EXPECT_FALSE(VerifyFileSignature(payload_, legacy_, key_, "payload.bin"));
  // The key as its bare base64 line, the way the settings file holds it.
  EXPECT_TRUE(
      VerifyFileSignature(payload_, hashed_, "  " + Lines(key_)[1] + "\r\n", "payload.bin"));
}

TEST_F(SignatureTest, WindowsLineEndingsAreAccepted) {
  std::string crlf;
  // The global signature covers the trusted comment's text. The CR therefore has to be dropped
  // before the check, or it would count as one more signed byte and the good signature would fail.
  for (const auto& line : Lines(hashed_)) crlf += line + "\r\n";
  EXPECT_TRUE(VerifyFileSignature(payload_, crlf, key_, "payload.bin"));
}

TEST_F(SignatureTest, EveryMismatchFails) {
  struct Case {
    const char* name;
    std::string signature;
    std::string key;
    std::string expected_name;
  };
  // A decoded public key is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all, so
  // substr(10) is the bare key.
  const std::string other_bytes = Base64Decode(Lines(other_key_)[1]).value();
  // A decoded signature line is 2 + 8 + 64 bytes: b[1] is the second algorithm letter, b[2] starts
  // the key id and b[40] lies inside the signature. Putting the other key under the right id gets
  // past the id comparison, so the signature check itself must fail; changing only the id tests
  // the reverse. The rewritten trusted comment names the expected file, which leaves the global
  // signature to expose it. An empty expected name is no wildcard.
  const std::vector<Case> cases = {
      {"wrong key", hashed_, other_key_, "payload.bin"},
      {"other key under the right key id", hashed_,
       EditBase64Line(key_, 1, [&](std::string& b) { b.replace(10, 32, other_bytes.substr(10)); }),
       "payload.bin"},
      {"right key under another key id", hashed_,
       EditBase64Line(key_, 1, [](std::string& b) { b[2] ^= 1; }), "payload.bin"},
      {"signature of another file name", Fixture("renamed.bin.minisig"), key_, "payload.bin"},
      {"expected name differs", hashed_, key_, "payload.zip"},
      {"expected name empty", hashed_, key_, ""},
      {"tampered trusted comment", ReplaceLine(hashed_, 2, Lines(hashed_)[2] + " "), key_,
       "payload.bin"},
      {"file name rewritten in trusted comment",
       ReplaceLine(Fixture("renamed.bin.minisig"), 2,
                   "trusted comment: " + ParseSignature(hashed_).trusted_comment),
       key_, "payload.bin"},
      {"prehashed signature relabelled legacy",
       EditBase64Line(hashed_, 1, [](std::string& b) { b[1] = 'd'; }), key_, "payload.bin"},
      {"legacy signature relabelled prehashed",
       EditBase64Line(legacy_, 1, [](std::string& b) { b[1] = 'D'; }), key_, "payload.bin"},
      {"flipped signature bit", EditBase64Line(hashed_, 1, [](std::string& b) { b[40] ^= 0x10; }),
       key_, "payload.bin"},
      {"flipped global signature bit",
       EditBase64Line(hashed_, 3, [](std::string& b) { b[5] ^= 0x01; }), key_, "payload.bin"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(VerifyFileSignature(payload_, c.signature, c.key, c.expected_name)) << c.name;
  }
}

TEST_F(SignatureTest, TamperedOrMissingFileFails) {
  std::string bytes = Fixture("payload.bin");
  // Flips one bit and keeps the length, so only the contents can give the change away.
  bytes[3] ^= 0x20;
  WriteFile(payload_, bytes);
  EXPECT_FALSE(VerifyFileSignature(payload_, hashed_, key_, "payload.bin"));
  EXPECT_FALSE(VerifyFileSignature(payload_, legacy_, key_, "payload.bin"));
  // Here the signed bytes are all intact and one more follows, which a check of just a leading
  // part would miss.
  WriteFile(payload_, Fixture("payload.bin") + "x");
  EXPECT_FALSE(VerifyFileSignature(payload_, hashed_, key_, "payload.bin"));
  EXPECT_FALSE(VerifyFileSignature(dir_.file("absent.bin"), hashed_, key_, "payload.bin"));
}

TEST_F(SignatureTest, MalformedSignatureFilesAreRejected) {
  const std::vector<std::string> lines = Lines(hashed_);
  // Some rows stay plausible on purpose. Without the untrusted comment an empty fourth line keeps
  // the line count. The shortened signature loses 4 of its 100 base64 characters, so it still
  // decodes, to 72 bytes instead of 74, and the length must be checked. The NUL is built with
  // std::string(1, '\0') because a literal would end before it.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"missing signature line", Join({lines[0]})},
      {"missing global signature", Join({lines[0], lines[1], lines[2]})},
      {"no untrusted comment", Join({lines[1], lines[2], lines[3], ""})},
      {"no trusted comment prefix", ReplaceLine(hashed_, 2, "timestamp:1\tfile:payload.bin")},
      {"signature not base64",
       ReplaceLine(hashed_, 1, lines[1].substr(0, 20) + "*" + lines[1].substr(21))},
      {"signature cut short", ReplaceLine(hashed_, 1, lines[1].substr(0, lines[1].size() - 4))},
      {"signature with blank", ReplaceLine(hashed_, 1, lines[1] + " ")},
      {"global signature too long", ReplaceLine(hashed_, 3, lines[3] + "AAAA")},
      {"unknown algorithm", EditBase64Line(hashed_, 1, [](std::string& b) { b[0] = 'X'; })},
      {"trailing text", hashed_ + "junk\n"},
      {"NUL in trusted comment", ReplaceLine(hashed_, 2, lines[2] + std::string(1, '\0'))},
      {"public key in place of signature", key_},
  };
  // The two entry points report the same fault differently: the parser throws Error, while
  // verification has to turn that into false.
  for (const auto& [name, text] : cases) {
    EXPECT_THROW(ParseSignature(text), Error) << name;
    EXPECT_FALSE(VerifyFileSignature(payload_, text, key_, "payload.bin")) << name;
  }
}

TEST(PublicKeyTest, ParsesFileOrLineAndRejectsOthers) {
  const std::string file = Fixture("key.pub");
  const MinisignPublicKey from_file = ParsePublicKey(file);
  const MinisignPublicKey from_line = ParsePublicKey(Lines(file)[1]);
  EXPECT_EQ(from_file.key, from_line.key);
  EXPECT_EQ(from_file.key_id, from_line.key_id);
  // minisign prints the key id as a little-endian number.
  char id[17];
  // Byte 7 comes first because the id is little-endian: the fixture's bytes 05 1E 26 27 0C 44 2F
  // 26 print as 262F440C27261E05. Sixteen digits and the closing NUL fill the 17 characters.
  std::snprintf(id, sizeof id, "%02X%02X%02X%02X%02X%02X%02X%02X", from_file.key_id[7],
                from_file.key_id[6], from_file.key_id[5], from_file.key_id[4], from_file.key_id[3],
                from_file.key_id[2], from_file.key_id[1], from_file.key_id[0]);
  // The expected id comes from the comment in the .pub file, so the byte order is checked against
  // a text this code did not produce.
  EXPECT_NE(Lines(file)[0].find(id), std::string::npos) << Lines(file)[0];

  // Dropping 4 base64 characters leaves 39 decodable bytes instead of 42. The edited algorithm is
  // "ED", which marks prehashed signatures; a public key carries "Ed" even when it verifies those.
  for (const std::string& bad :
       {std::string(), std::string("untrusted comment: key\n"), Lines(file)[1].substr(4),
        EditBase64Line(file, 1, [](std::string& b) { b[1] = 'D'; }), Fixture("payload.bin.minisig"),
        file + "more\n"}) {
    EXPECT_THROW(ParsePublicKey(bad), Error) << bad;
  }
}

TEST(TrustedCommentTest, FileFieldIsFoundOnlyAsAWholeField) {
  // A field starts at the beginning of the comment or after a tab, so the "file:" inside
  // "profile:" does not count. Blanks belong to the name, the first of two fields wins, and an
  // empty field gives the same result as an absent one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"timestamp:1\tfile:TarnPro_1.2.zip\thashed", "TarnPro_1.2.zip"},
      {"timestamp:1\tfile:a b.exe", "a b.exe"},
      {"file:first\tfile:second", "first"},
      {"timestamp:1\tprofile:x.zip", ""},
      {"timestamp:1", ""},
      {"file:", ""},
      {"", ""},
  };
  for (const auto& [comment, name] : cases)
    EXPECT_EQ(TrustedCommentFileName(comment), name) << comment;
}

// A refused signature names the key it was made with and the keys trusted,
// as minisign names them (the id in the .pub file's comment).
TEST(KeyIdsTest, ARefusedSignatureNamesItsKeyAndTheTrustedOnes) {
  const std::string key = Fixture("key.pub");
  const std::string other = Fixture("other.pub");
  EXPECT_EQ(KeyIdText(ParsePublicKey(key).key_id), "262F440C27261E05");
  EXPECT_EQ(KeyIdText(ParsePublicKey(other).key_id), "29398556B61981C1");
  TempDir dir;
  WriteFile(dir.file("payload.bin"), Fixture("payload.bin"));
  // The second row lists the right key, so its failure comes from the file's bytes, and "RWQ"
  // shows that one unreadable key is noted without hiding the others. The ids follow the order of
  // the key list.
  const struct {
    const char* label;
    std::string signature;
    std::vector<std::string> keys;
    std::string note;
  } cases[] = {
      {"another key",
       Fixture("payload.bin.minisig"),
       {other},
       "(made with key 262F440C27261E05, trusted: 29398556B61981C1)"},
      {"bytes changed",
       Fixture("payload.bin.minisig"),
       {other, key, "RWQ"},
       "(made with key 262F440C27261E05, trusted: 29398556B61981C1, 262F440C27261E05, an "
       "unreadable key)"},
      {"no signature", "nada", {key}, "(an unreadable signature, trusted: 262F440C27261E05)"},
  };
  WriteFile(dir.file("changed.bin"), Fixture("payload.bin") + "x");
  for (const auto& c : cases) {
    // The label also selects the file. If "bytes changed" were renamed only in the table, that row
    // would check the intact payload with its right key and verify.
    const std::string file =
        std::string(c.label) == "bytes changed" ? "changed.bin" : "payload.bin";
    const SignatureVerdict verdict = CheckFileSignatureWithKeys(dir.file(file), std::nullopt,
                                                                c.signature, c.keys, "payload.bin");
    EXPECT_FALSE(verdict.valid) << c.label;
    EXPECT_TRUE(verdict.reason.ends_with(c.note)) << c.label << ": " << verdict.reason;
  }
  // The wrong key stands first, so this passes only if the key is chosen by the id in the
  // signature and not by position.
  EXPECT_TRUE(CheckFileSignatureWithKeys(dir.file("payload.bin"), std::nullopt,
                                         Fixture("payload.bin.minisig"), {other, key},
                                         "payload.bin")
                  .valid);
}

#if TARNPRO_POSIX
// Signs with the minisign tool itself: prehashed signatures of data larger
// than one read block and of small data verify; a legacy one is refused.
TEST(MinisignInteropTest, FreshKeyAndSignaturesVerify) {
  TempDir dir;
  std::string data;
  // The numbers give the same data on every run, with contents that vary along the file.
  for (int i = 0; data.size() < 300000; ++i) data += std::to_string(i * 7919) + ",";
  WriteFile(dir.file("big.zip"), data);
  WriteFile(dir.file("small.zip"), data.substr(0, 1000));
  WriteFile(dir.file("legacy.zip"), data);
  // -W makes a key without a password, so nothing waits for input, and -l asks for the legacy
  // form. The && chain makes any failed step fail the whole command. The path stands in single
  // quotes and must not contain one.
  const std::string run = "cd '" + dir.path() + "' && minisign -G -W -p k.pub -s k.key >/dev/null" +
                          " && minisign -S -W -s k.key -m big.zip small.zip >/dev/null" +
                          " && minisign -S -W -l -s k.key -m legacy.zip >/dev/null";
  // Stops here before the missing files are read; a machine without minisign fails this test, it
  // does not skip it.
  ASSERT_EQ(std::system(run.c_str()), 0) << "minisign is not usable";
  const std::string key = ReadFile(dir.file("k.pub"));
  const auto verify = [&](const std::string& name) {
    return VerifyFileSignature(dir.file(name), ReadFile(dir.file(name + ".minisig")), key, name);
  };
  EXPECT_TRUE(verify("big.zip"));
  EXPECT_TRUE(verify("small.zip"));
  EXPECT_FALSE(verify("legacy.zip"));
  // Offset 200000 lies deep in the 300000 bytes, so a check that hashed only the first block would
  // still accept the file.
  data[200000] ^= 1;
  WriteFile(dir.file("big.zip"), data);
  WriteFile(dir.file("legacy.zip"), data);
  EXPECT_FALSE(verify("big.zip"));
  EXPECT_FALSE(verify("legacy.zip"));
}
#endif

}  // namespace
}  // namespace tarnpro
