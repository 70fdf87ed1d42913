// The verdict on a release file and its signature, as every launcher gives
// it: pure, over the bytes and what the installation trusts and stored.
// Fetching them, keeping what they taught and the rollout bucket are the
// launcher's; the publishing tool judges its own folders by the same rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/release_file.h"

namespace tarnpro {

// What an installation brings to the verdict.
struct ReleaseTrust {
  std::vector<std::string> keys = {};  // base64 lines: the state file's, else the settings' key
  std::optional<std::int64_t> serial = std::nullopt;     // the highest serial it stored
  std::optional<std::string> digest_hex = std::nullopt;  // the bytes stored with that serial
  // The channel it follows (CANAL); none: a launcher of the file's own channel.
  std::optional<std::string> channel = std::nullopt;
};

// Why a release file is refused, by kind; the reason text says it in full.
enum class ReleaseRefusal {
  kNone,
  kMalformedSignature,  // the signature file is no signature (junk, cut short)
  kUntrustedSigner,     // no trusted key made the signature
  kBadSignature,        // made by a trusted key, but not over these bytes or this name
  kUnreadable,          // the text is not a release file this launcher reads
  kSignerNotListed,     // the file does not list the key that signed it
  kOtherChannel,        // of a channel the installation does not follow
  kOlderSerial,         // below the stored serial (a replay)
  kOtherPublication,    // the stored serial with other bytes
};

struct ReleaseFileVerdict {
  ReleaseRefusal refusal = ReleaseRefusal::kNone;
  std::string reason;             // for the log and the publisher, "" when accepted
  ReleaseFile release;            // when accepted
  std::string signer;             // the key that made the signature, when accepted
  std::vector<std::string> keys;  // KeysToTrust(release), when accepted
  std::string digest_hex;         // BLAKE2b-512 of the text, lower-case hex
  // Accepted by the signature beside the one in place, which does not hold
  // for the text: a publication is being placed (launchers of earlier
  // versions read only the one in place). in_place_reason says why that
  // one does not hold.
  bool by_next_signature = false;
  std::string in_place_reason;

  bool Accepted() const { return refusal == ReleaseRefusal::kNone; }
  // Refused for a signature in place that is one, but not the text's by a
  // trusted key: the one beside it (kReleaseNextSignatureName) may hold.
  bool NextSignatureMayHold() const {
    return refusal == ReleaseRefusal::kUntrustedSigner || refusal == ReleaseRefusal::kBadSignature;
  }
};

// Accepts the text when a signature block of the signature text was made by
// one of trust.keys over the text and the name "release.txt" (or else, the
// signature text being a signature, a block of the next signature text:
// kReleaseNextSignatureName, when fetched), the text reads as a release
// file, lists that key, is of the channel followed, and its serial is not
// below the stored one nor the stored one with other bytes. Otherwise the
// first of these that fails, with its reason (for the signature, the reason
// of the one in place). Never raises.
ReleaseFileVerdict JudgeReleaseFile(
    const std::string& text, const std::string& signature, const ReleaseTrust& trust,
    const std::optional<std::string>& next_signature = std::nullopt);

// Why launchers of earlier versions refuse a signature file that this one
// takes, or "" when they take it: they read one signature and nothing after
// it, and an earlier version of the publishing tool stopped part way left
// the new signature above the old one. name: the signature file's, for the
// reason.
std::string SeveralSignaturesProblem(const std::string& name, const std::string& signature);

}  // namespace tarnpro
