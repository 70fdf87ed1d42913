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

// The verdict on the signature text alone: accepted, with its signer, when
// a block of it was made by one of the keys over the digest and the name.
ReleaseFileVerdict JudgeSignature(const std::string& digest, const std::string& signature,
                                  const std::vector<std::string>& keys) {
  const SignatureVerdict signed_by =
      CheckFileSignatureWithKeys("", digest, signature, keys, kReleaseName);
  if (signed_by.valid) {
    ReleaseFileVerdict verdict;
    verdict.signer = signed_by.key;
    return verdict;
  }
  if (SigningKeyOf(signature, keys)) {
    return Refused(ReleaseRefusal::kBadSignature, "release file signature: " + signed_by.reason);
  }
  if (const std::string malformed = MalformedSignature(signature); !malformed.empty()) {
    return Refused(ReleaseRefusal::kMalformedSignature,
                   "the release file's signature cannot be read: " + malformed);
  }
  return Refused(ReleaseRefusal::kUntrustedSigner,
                 "the release file is signed by a key this installation does not trust (" +
                     KeyIdsNote(signature, keys) + ")");
}

}  // namespace

ReleaseFileVerdict JudgeReleaseFile(const std::string& text, const std::string& signature,
                                    const ReleaseTrust& trust,
                                    const std::optional<std::string>& next_signature) {
  const std::string digest = Blake2b512Of(text);
  ReleaseFileVerdict in_place = JudgeSignature(digest, signature, trust.keys);
  std::string signer = in_place.signer;
  std::string in_place_reason;
  if (!in_place.Accepted()) {
    // A publisher replacing the release file puts the new text's signature
    // beside the one in place first: between the text and its signature, it
    // holds. A signature in place that is none at all is damage, not that.
    if (!in_place.NextSignatureMayHold() || !next_signature) return in_place;
    const ReleaseFileVerdict beside = JudgeSignature(digest, *next_signature, trust.keys);
    if (!beside.Accepted()) return in_place;
    signer = beside.signer;
    in_place_reason = std::move(in_place.reason);
  }

  ReleaseFileVerdict verdict;
  try {
    verdict.release = ParseRelease(text);
  } catch (const std::exception& error) {
    return Refused(ReleaseRefusal::kUnreadable, error.what());
  }
  const ReleaseFile& release = verdict.release;
  if (!ListsKey(release.keys, signer)) {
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
  verdict.signer = signer;
  verdict.keys = KeysToTrust(release);
  verdict.by_next_signature = !in_place_reason.empty();
  verdict.in_place_reason = std::move(in_place_reason);
  return verdict;
}

std::string SeveralSignaturesProblem(const std::string& name, const std::string& signature) {
  const std::size_t blocks = SignatureBlocks(signature).size();
  if (blocks < 2) return "";
  return name + " holds " + std::to_string(blocks) +
         " signatures, which launchers of earlier versions refuse (a command of an earlier "
         "version of the tool stopped part way)";
}

}  // namespace tarnpro
