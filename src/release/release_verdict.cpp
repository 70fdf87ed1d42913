#include "release/release_verdict.h"

#include "release/trusted_keys.h"
#include "signature/crypto.h"
#include "signature/signature.h"

namespace tarnpro {

namespace {

ReleaseFileVerdict Refused(ReleaseRefusal refusal, std::string reason) {
  ReleaseFileVerdict verdict;
  verdict.refusal = refusal;
  verdict.reason = std::move(reason);
  return verdict;
}

// Why no block of the signature text is a signature at all, or "" when one
// is: junk after a signature must not read as another key's.
std::string MalformedSignature(const std::string& signature) {
  std::string first;
  for (const std::string& block : SignatureBlocks(signature)) {
    try {
      ParseSignature(block);
      return "";
    } catch (const std::exception& error) {
      if (first.empty()) first = error.what();
    }
  }
  return first;
}

}  // namespace

ReleaseFileVerdict JudgeReleaseFile(const std::string& text, const std::string& signature,
                                    const ReleaseTrust& trust) {
  if (!SigningKeyOf(signature, trust.keys)) {
    if (const std::string malformed = MalformedSignature(signature); !malformed.empty()) {
      return Refused(ReleaseRefusal::kMalformedSignature,
                     "the release file's signature cannot be read: " + malformed);
    }
    return Refused(ReleaseRefusal::kUntrustedSigner,
                   "the release file is signed by a key this installation does not trust");
  }
  const std::string digest = Blake2b512Of(text);
  const SignatureVerdict signed_by =
      CheckFileSignatureWithKeys("", digest, signature, trust.keys, kReleaseName);
  if (!signed_by.valid) {
    return Refused(ReleaseRefusal::kBadSignature, "release file signature: " + signed_by.reason);
  }

  ReleaseFileVerdict verdict;
  try {
    verdict.release = ParseRelease(text);
  } catch (const std::exception& error) {
    return Refused(ReleaseRefusal::kUnreadable, error.what());
  }
  const ReleaseFile& release = verdict.release;
  if (!ListsKey(release.keys, signed_by.key)) {
    return Refused(ReleaseRefusal::kSignerNotListed,
                   "the release file does not list the key that signed it");
  }
  if (trust.channel && release.channel != *trust.channel) {
    return Refused(ReleaseRefusal::kOtherChannel,
                   "the release file is of the channel \"" + release.channel +
                       "\", this installation follows \"" + *trust.channel + "\" (CANAL)");
  }
  if (trust.serial && release.serial < *trust.serial) {
    return Refused(ReleaseRefusal::kOlderSerial,
                   "serial " + std::to_string(release.serial) + " is below the stored " +
                       std::to_string(*trust.serial) + " (an older release file)");
  }
  verdict.digest_hex = HexText(digest);
  if (trust.serial && release.serial == *trust.serial && trust.digest_hex &&
      *trust.digest_hex != verdict.digest_hex) {
    return Refused(
        ReleaseRefusal::kOtherPublication,
        "serial " + std::to_string(release.serial) +
            " is the stored one, but the release file's bytes are not (another publication)");
  }
  verdict.signer = signed_by.key;
  verdict.keys = KeysToTrust(release);
  return verdict;
}

}  // namespace tarnpro
