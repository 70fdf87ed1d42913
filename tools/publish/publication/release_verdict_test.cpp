// The verdict on a release file, as every launcher and the publishing tool
// give it, over texts this tool signs: one case per rule, in the order the
// rules are tried.
#include "release/release_verdict.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "release_record.h"
#include "signature/crypto.h"
#include "signing.h"

namespace tarnpro::publish {
namespace {

// Serves as serial, date and signing argument throughout, so a case can step just past it, as
// kSerial + 1 does.
constexpr std::int64_t kSerial = 1765843200;

// One release as a launcher would fetch it. The cases edit these strings directly, so text and
// signature can be made to disagree.
struct Signed {
  std::string text;
  std::string signature;
  // Beside it (release.txt.next.minisig), when served.
  std::optional<std::string> next = std::nullopt;
};

// GoogleTest builds a new fixture for each test, so the keys differ between tests but are shared
// by all cases of one table.
class ReleaseVerdictTest : public ::testing::Test {
 protected:
  // The smallest release the cases need: it lists its signer and leaves the other fields at their
  // defaults.
  ReleaseFile Release() const {
    ReleaseFile release;
    release.serial = kSerial;
    release.published = kSerial;
    release.keys = {PublicKeyLine(key_)};
    return release;
  }
  // Does not check that the key is listed in the release, which lets cases sign with the wrong key
  // on purpose.
  Signed Sign(const ReleaseFile& release, const SecretKey& key) const {
    const std::string text = ReleaseText(release);
    return {text, SignBytes(key, text, kReleaseName, kSerial)};
  }
  // Sets the keys alone. A case that tests the channel, the stored serial or the digest has to set
  // that field itself.
  ReleaseTrust Trust() const { return {.keys = {PublicKeyLine(key_)}}; }

  SecretKey key_ = GenerateKey();
  // A valid key that is not trusted until a case adds it.
  SecretKey other_ = GenerateKey();
};

// Each case starts from an accepted release and spoils it through make, so the refusal can be
// traced to that one change. The order of the rules matters: a case must pass the earlier rules to
// reach its own.
TEST_F(ReleaseVerdictTest, EachRuleRefusesWithItsReason) {
  struct Case {
    const char* label;
    std::function<void(Signed&, ReleaseTrust&)> make;
    ReleaseRefusal refusal;
    // A fragment looked for within the reason. An empty one is found in any text, so accepted
    // cases check no wording here.
    const char* reason;
    bool by_next_signature = false;  // accepted by the signature beside the one in place
  };
  const std::vector<Case> cases = {
      {"as published", [](Signed&, ReleaseTrust&) {}, ReleaseRefusal::kNone, ""},
      {"junk after the signature",
       [](Signed& s, ReleaseTrust&) { s.signature += "copied by hand\r\n"; },
       ReleaseRefusal::kMalformedSignature,
       "the release file's signature cannot be read: Unexpected text after the signature"},
      {"no signature at all", [](Signed& s, ReleaseTrust&) { s.signature = "<html>"; },
       ReleaseRefusal::kMalformedSignature, "the release file's signature cannot be read"},
      {"signed by another key", [&](Signed& s, ReleaseTrust&) { s = Sign(Release(), other_); },
       ReleaseRefusal::kUntrustedSigner,
       "the release file is signed by a key this installation does not trust"},
      {"altered after signing", [](Signed& s, ReleaseTrust&) { s.text += "rollout X 1 100%\r\n"; },
       ReleaseRefusal::kBadSignature, "release file signature: the file's bytes do not match"},
      {"signed, but no release file",
       [&](Signed& s, ReleaseTrust&) {
         // The text is signed again after the change; with the old signature the case would stop
         // at kBadSignature before the text is read.
         s.text = "TarnPro release 9\r\n";
         s.signature = SignBytes(key_, s.text, kReleaseName, kSerial);
       },
       ReleaseRefusal::kUnreadable, "not a release file"},
      {"not listing its signer",
       [&](Signed& s, ReleaseTrust& t) {
         // The signature is good and both keys are trusted, so what remains to refuse is that the
         // release lists other_ and not key_, which signed it.
         ReleaseFile release = Release();
         release.keys = {PublicKeyLine(other_)};
         s = Sign(release, key_);
         t.keys.push_back(PublicKeyLine(other_));
       },
       ReleaseRefusal::kSignerNotListed, "does not list the key that signed it"},
      {"of another channel", [](Signed&, ReleaseTrust& t) { t.channel = "homologacao"; },
       ReleaseRefusal::kOtherChannel,
       "is of the channel \"producao\", this installation follows \"homologacao\""},
      {"below the stored serial", [](Signed&, ReleaseTrust& t) { t.serial = kSerial + 1; },
       ReleaseRefusal::kOlderSerial, "is below the stored"},
      {"the stored serial with other bytes",
       [](Signed&, ReleaseTrust& t) {
         // An equal serial is not older, so this gets past the serial rule, and the stored digest,
         // which is not this text's, decides.
         t.serial = kSerial;
         t.digest_hex = std::string(128, 'a');
       },
       ReleaseRefusal::kOtherPublication, "the release file's bytes are not"},
      // While a publication is placed the text's signature waits beside the
      // one in place, which is an earlier text's (or an earlier key's).
      {"the text's signature beside, an earlier text's in place",
       [&](Signed& s, ReleaseTrust&) {
         // The good signature is moved aside before the one in place is overwritten; the other way
         // round both would be the earlier text's.
         s.next = s.signature;
         s.signature = SignBytes(key_, "an earlier text", kReleaseName, kSerial);
       },
       ReleaseRefusal::kNone, "", true},
      {"the text's signature beside, an earlier key's in place",
       [&](Signed& s, ReleaseTrust&) {
         s.next = s.signature;
         // This signature does match the text, but its key is not trusted. The case shows that an
         // unknown signer in place also lets the one beside be tried.
         s.signature = SignBytes(other_, s.text, kReleaseName, kSerial);
       },
       ReleaseRefusal::kNone, "", true},
      {"neither the one in place nor the one beside",
       [&](Signed& s, ReleaseTrust&) {
         // Both are by the trusted key and over other texts, so the signer passes and the bytes do
         // not.
         s.signature = SignBytes(key_, "an earlier text", kReleaseName, kSerial);
         s.next = SignBytes(key_, "another earlier text", kReleaseName, kSerial);
       },
       ReleaseRefusal::kBadSignature, "release file signature: the file's bytes do not match"},
      {"junk in place is damage, whatever lies beside it",
       [](Signed& s, ReleaseTrust&) {
         // The signature beside would be accepted by itself, which proves that a malformed one in
         // place ends the verdict.
         s.next = s.signature;
         s.signature += "copied by hand\r\n";
       },
       ReleaseRefusal::kMalformedSignature, "the release file's signature cannot be read"},
      {"the one beside is judged as the one in place",
       [&](Signed& s, ReleaseTrust&) {
         // The one in place covers an earlier text, so the verdict has to turn to the one beside.
         // That one matches the new text, and the release still fails for not listing key_.
         s.signature = SignBytes(key_, "an earlier text", kReleaseName, kSerial);
         ReleaseFile release = Release();
         release.keys = {PublicKeyLine(other_)};
         s.text = ReleaseText(release);
         s.next = SignBytes(key_, s.text, kReleaseName, kSerial);
       },
       ReleaseRefusal::kSignerNotListed, "does not list the key that signed it"},
      // Launchers of this version take the text's signature above an earlier
      // one's (SeveralSignaturesProblem says who does not).
      {"the text's signature above an earlier text's",
       [&](Signed& s, ReleaseTrust&) {
         // Appended below the good signature in the same file, so the release is accepted without
         // next and by_next_signature stays false.
         s.signature += SignBytes(key_, "an earlier text", kReleaseName, kSerial);
       },
       ReleaseRefusal::kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Made anew for each case, because make changes both objects.
    Signed published = Sign(Release(), key_);
    ReleaseTrust trust = Trust();
    c.make(published, trust);
    const ReleaseFileVerdict verdict =
        JudgeReleaseFile(published.text, published.signature, trust, published.next);
    EXPECT_EQ(verdict.refusal, c.refusal) << verdict.reason;
    EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
    EXPECT_EQ(verdict.Accepted(), c.refusal == ReleaseRefusal::kNone);
    EXPECT_EQ(verdict.by_next_signature, c.by_next_signature);
    // The reason against the signature in place is given exactly when the one beside was used, and
    // is empty for refusals and plain acceptance.
    EXPECT_EQ(verdict.in_place_reason.empty(), !c.by_next_signature) << verdict.in_place_reason;
  }
}

// What an accepted release file teaches: its signer, the keys to trust from
// now on (the listed ones, then the announced ones, each once) and the digest
// the installation stores with its serial.
TEST_F(ReleaseVerdictTest, AnAcceptedFileTeachesItsKeysAndDigest) {
  ReleaseFile release = Release();
  // Repeats on purpose: key_ is now listed twice and announced once, to show that duplicates are
  // dropped.
  release.keys.push_back(PublicKeyLine(key_));
  release.next_keys = {PublicKeyLine(other_), PublicKeyLine(key_)};
  const Signed published = Sign(release, key_);
  ReleaseTrust trust = Trust();
  // The stored serial with the matching digest is the same publication seen again, which is
  // accepted; the table above has the counterpart with another digest.
  trust.serial = kSerial;
  trust.digest_hex = DigestHex(published.text);
  const ReleaseFileVerdict verdict = JudgeReleaseFile(published.text, published.signature, trust);
  // Stops the test on a refusal, since the fields checked below describe an accepted file.
  ASSERT_TRUE(verdict.Accepted()) << verdict.reason;
  EXPECT_EQ(verdict.signer, PublicKeyLine(key_));
  // Listed key_, key_ and then announced other_, key_ come down to key_, other_ in order of first
  // appearance.
  EXPECT_EQ(verdict.keys, (std::vector<std::string>{PublicKeyLine(key_), PublicKeyLine(other_)}));
  EXPECT_EQ(verdict.digest_hex, DigestHex(published.text));
  EXPECT_EQ(verdict.release.serial, kSerial);
}

// Launchers of earlier versions read one signature and nothing after it:
// a file of several is one they refuse, whatever this version makes of it.
TEST_F(ReleaseVerdictTest, SeveralSignaturesAreWhatEarlierLaunchersRefuse) {
  // Signatures are plain text, so joining these strings makes a file of several.
  const std::string one = Sign(Release(), key_).signature;
  const std::string earlier = SignBytes(key_, "an earlier text", kReleaseName, kSerial);
  const struct {
    const char* label;
    std::string signature;
    const char* problem;
  } cases[] = {
      {"one", one, ""},
      {"above an earlier one", one + earlier,
       "release.txt.minisig holds 2 signatures, which launchers of earlier versions refuse"},
      {"three", one + earlier + earlier, "release.txt.minisig holds 3 signatures"},
      {"junk after one (its own refusal)", one + "copied by hand\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string problem = SeveralSignaturesProblem("release.txt.minisig", c.signature);
    // The fragment search below succeeds for an empty fragment whatever the problem says, so this
    // line is what proves that no problem was reported.
    EXPECT_EQ(problem.empty(), std::string(c.problem).empty()) << problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace tarnpro::publish
