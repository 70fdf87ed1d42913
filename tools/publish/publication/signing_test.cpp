/*
 * Checks the signing code against the signature and public key parsers and VerifyFileSignature,
 * using freshly generated keys. Signatures made from a file and from memory go through the same
 * checks, and secret key files are written, read back and damaged both with and without a
 * password. Inputs that must be refused are expected to raise Error.
 */
#include "signing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "publish_test_support.h"
#include "signature/base64.h"
#include "signature/signature.h"

namespace tarnpro::publish {
namespace {

TEST(SigningTest, SignaturesVerifyOnlyUnderTheirOwnName) {
  const SecretKey key = GenerateKey();
  const std::string public_key = PublicKeyFileText(key);
  TempDir dir;
  const std::string file = dir.file("TarnPro_1.1.0.56.zip");
  std::string data(200000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 7);
  WriteFile(file, data);

  const std::string from_file = SignFile(key, file, "TarnPro_1.1.0.56.zip", 1765843200);
  const std::string from_bytes = SignBytes(key, data, "TarnPro_1.1.0.56.zip", 1765843200);
  for (const std::string& signature : {from_file, from_bytes}) {
    const MinisignSignature parsed = ParseSignature(signature);
    EXPECT_TRUE(parsed.prehashed);
    EXPECT_EQ(parsed.trusted_comment, "timestamp:1765843200\tfile:TarnPro_1.1.0.56.zip\thashed");
    EXPECT_TRUE(VerifyFileSignature(file, signature, public_key, "TarnPro_1.1.0.56.zip"));
    // The bytes, signature and key are unchanged here, so only the name in the trusted comment can
    // make this fail.
    EXPECT_FALSE(VerifyFileSignature(file, signature, public_key, "TarnPro_1.1.0.55.zip"));
    // A second key differs in its id as well as its public half.
    EXPECT_FALSE(VerifyFileSignature(file, signature, PublicKeyFileText(GenerateKey()),
                                     "TarnPro_1.1.0.56.zip"));
  }
  EXPECT_THROW(SignBytes(key, data, "bad\tname.zip", 0), Error);
  EXPECT_THROW(SignBytes(key, data, "", 0), Error);
  EXPECT_THROW(SignFile(key, dir.file("absent.zip"), "absent.zip", 0), Error);
}

TEST(SigningTest, KeysDifferAndPublicFileNamesTheKeyId) {
  const SecretKey a = GenerateKey();
  const SecretKey b = GenerateKey();
  EXPECT_NE(a.seed, b.seed);
  EXPECT_NE(a.key_id, b.key_id);
  const MinisignPublicKey parsed = ParsePublicKey(PublicKeyFileText(a));
  EXPECT_EQ(parsed.key, a.public_key);
  EXPECT_EQ(parsed.key_id, a.key_id);
}

TEST(SigningTest, SecretKeyFilesRoundTripAndRejectWrongPasswordsAndDamage) {
  const SecretKey key = GenerateKey();
  struct Case {
    const char* name;
    std::optional<std::string> password;
  };
  for (const Case& c : std::vector<Case>{{"plain", std::nullopt}, {"encrypted", "s3nha forte"}}) {
    const std::string text = SecretKeyFileText(key, c.password, kCheapLimits);
    EXPECT_EQ(SecretKeyIsEncrypted(text), c.password.has_value()) << c.name;
    const SecretKey back = ParseSecretKey(text, c.password.value_or(""));
    EXPECT_EQ(back.seed, key.seed) << c.name;
    EXPECT_EQ(back.public_key, key.public_key) << c.name;
    EXPECT_EQ(back.key_id, key.key_id) << c.name;

    // One flipped bit in the key material: a wrong checksum (or, encrypted,
    // what looks like a wrong password).
    const std::size_t newline = text.find('\n');
    // Takes the Base64 line alone: the length leaves out the comment, its line break and the final
    // one.
    std::string blob = Base64Decode(text.substr(newline + 1, text.size() - newline - 2)).value();
    // Byte 65 is past the 54-byte head and the 8-byte key id, so it is the seed's fourth byte.
    // Under XOR encryption the flip reaches the same bit of the decrypted seed, and the checksum
    // catches it in both forms.
    blob[54 + 8 + 3] ^= 0x04;
    const std::string damaged = text.substr(0, newline + 1) + Base64Encode(blob) + "\n";
    EXPECT_THROW(ParseSecretKey(damaged, c.password.value_or("")), Error) << c.name;
  }
  const std::string encrypted = SecretKeyFileText(key, std::string("right"), kCheapLimits);
  try {
    ParseSecretKey(encrypted, "wrong");
    FAIL() << "a wrong password was accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Wrong password for that key");
  }
  // Three ways to fail: no comment line at all, a payload that decodes to 3 bytes, and a
  // well-formed key file of the wrong kind and length.
  for (const std::string& bad :
       {std::string(""), std::string("untrusted comment: x\nAAAA\n"), PublicKeyFileText(key)}) {
    EXPECT_THROW(SecretKeyIsEncrypted(bad), Error);
  }
}

}  // namespace
}  // namespace tarnpro::publish
