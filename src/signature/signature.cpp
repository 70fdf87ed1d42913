/*
 * Parses minisign public keys and signature files and decides whether a file is validly signed
 * under a given key and file name. A signature text may hold several blocks; SignatureBlocks
 * splits it and CheckOneSignature judges each block, returning a verdict with a reason instead of
 * raising. With several keys, SigningKeyOfOne first picks one by its id. One valid block is
 * enough; otherwise the first block's reason is reported. The parsers raise Error on malformed
 * text, which the checks turn into a verdict and the key lookups into an empty result.
 */
#include "signature/signature.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "base/ascii_text.h"
#include "base/error.h"
#include "base/hex_text.h"
#include "signature/base64.h"
#include "signature/byte_arrays.h"
#include "signature/crypto.h"

namespace tarnpro {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// The reason given for a signature in the legacy form.
constexpr const char* kLegacyRefused =
    "legacy signature form (Ed, not prehashed): only prehashed (ED) signatures are accepted";
// minisign reads trusted comment lines into a buffer of this size.
constexpr std::size_t kTrustedCommentMax = 8192;

// The text's lines without their "\n" or "\r\n" endings. A final line
// ending adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The views point into text, so the caller's string has to outlive them. "a\r\nb\n" gives "a"
  // and "b", while "a\n\n" gives "a" and an empty line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // npos + 1 wraps to 0, so without this break a text lacking a final line ending would loop
    // forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of text, so a text shorter than the prefix simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

// The trailing lines after the last used one must all be empty.
void RequireNothingAfter(const std::vector<std::string_view>& lines, std::size_t used,
                         const char* what) {
  for (std::size_t i = used; i < lines.size(); ++i) {
    if (!lines[i].empty()) throw Error(std::string("Unexpected text after the ") + what);
  }
}

}  // namespace

MinisignPublicKey ParsePublicKey(const std::string& text) {
  const std::vector<std::string_view> lines = SplitLines(text);
  std::string_view line;
  // Two forms are accepted: a key file with the base64 on its second line, and the bare base64
  // text. Blanks round the key are trimmed only in the bare form.
  if (!lines.empty() && StartsWith(lines[0], kUntrustedPrefix)) {
    if (lines.size() < 2) throw Error("The public key file has no key line");
    line = lines[1];
    RequireNothingAfter(lines, 2, "public key");
  } else {
    line = TrimBlanks(text);
  }
  const std::optional<std::string> bytes = Base64Decode(line);
  // The 42 bytes are a 2 byte algorithm, an 8 byte key id and the 32 byte key. Checking the size
  // first keeps the fixed offsets below within the string.
  if (!bytes || bytes->size() != 42) throw Error("Not a minisign public key");
  if (bytes->compare(0, 2, "Ed") != 0) throw Error("Unsupported public key algorithm");
  MinisignPublicKey key;
  CopyBytes(std::string_view(*bytes).substr(2, 8), key.key_id);
  CopyBytes(std::string_view(*bytes).substr(10, 32), key.key);
  return key;
}

MinisignSignature ParseSignature(const std::string& text) {
  const std::vector<std::string_view> lines = SplitLines(text);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() < 4) throw Error("The signature file is incomplete");
  if (!StartsWith(lines[0], kUntrustedPrefix)) {
    throw Error("The signature file does not start with an untrusted comment");
  }
  const std::optional<std::string> sig = Base64Decode(lines[1]);
  if (!sig || sig->size() != 74) throw Error("The signature line is not a signature");
  MinisignSignature result;
  // The legacy form is parsed and not refused here, so that its key id can still be read and
  // CheckOneSignature can name the form as its reason.
  if (sig->compare(0, 2, "ED") == 0) {
    result.prehashed = true;
  } else if (sig->compare(0, 2, "Ed") != 0) {
    throw Error("Unsupported signature algorithm");
  }
  CopyBytes(std::string_view(*sig).substr(2, 8), result.key_id);
  CopyBytes(std::string_view(*sig).substr(10, 64), result.signature);
  if (!StartsWith(lines[2], kTrustedPrefix)) {
    throw Error("The signature file has no trusted comment");
  }
  // The prefix takes 17 characters, so the longest comment accepted has 8174: together 8191, which
  // leaves one place in the buffer for the closing NUL.
  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // minisign handles the comment as a C string in a fixed buffer; one with a
  // NUL or longer than that buffer cannot have come from it.
  if (comment.size() + kTrustedPrefix.size() >= kTrustedCommentMax ||
      comment.find('\0') != std::string_view::npos) {
    throw Error("The trusted comment is malformed");
  }
  result.trusted_comment = std::string(comment);
  const std::optional<std::string> global = Base64Decode(lines[3]);
  if (!global || global->size() != 64) throw Error("The global signature line is malformed");
  CopyBytes(std::string_view(*global), result.global_signature);
  RequireNothingAfter(lines, 4, "signature");
  return result;
}

// Returns at least one element for any input; the checks that dereference their first verdict rely
// on it. Text that is empty, starts with something else or holds more than four blocks comes back
// whole as a single block, which ParseSignature then refuses.
std::vector<std::string> SignatureBlocks(const std::string& signature_text) {
  constexpr std::size_t kMaxBlocks = 4;
  std::vector<std::string> blocks;
  std::size_t start = 0;
  while (start < signature_text.size() && blocks.size() < kMaxBlocks) {
    // A block ends where the next untrusted comment starts a line.
    std::size_t next =
        signature_text.find(std::string("\n") + std::string(kUntrustedPrefix), start);
    // The + 1 leaves the line break with the block before it, so the next block starts right at
    // its prefix.
    next = next == std::string::npos ? signature_text.size() : next + 1;
    blocks.push_back(signature_text.substr(start, next - start));
    start = next;
  }
  if (blocks.empty() || start < signature_text.size() ||
      !StartsWith(signature_text, kUntrustedPrefix)) {
    return {signature_text};
  }
  return blocks;
}

// The first matching field wins: "timestamp:1\tfile:a.zip" gives "a.zip". An empty result means no
// such field or one with nothing after the colon.
std::string TrustedCommentFileName(const std::string& trusted_comment) {
  constexpr std::string_view kField = "file:";
  std::size_t start = 0;
  // Fields are separated by tabs; only a field that begins with "file:"
  // counts, so "profile:x" names no file.
  while (start <= trusted_comment.size()) {
    std::size_t end = trusted_comment.find('\t', start);
    if (end == std::string::npos) end = trusted_comment.size();
    const std::string_view field = std::string_view(trusted_comment).substr(start, end - start);
    if (StartsWith(field, kField)) return std::string(field.substr(kField.size()));
    start = end + 1;
  }
  return "";
}

namespace {

// The file is read last, after every check that needs only the texts. When blake2b_512 is given,
// file_path is not opened at all; the digest must then be the raw 64 bytes, not hex.
SignatureVerdict CheckOneSignature(const std::string& file_path,
                                   const std::optional<std::string>& blake2b_512,
                                   const std::string& signature_text,
                                   const std::string& public_key_text,
                                   const std::string& expected_file_name) {
  const auto fail = [](std::string reason) {
    return SignatureVerdict{false, std::move(reason), ""};
  };
  try {
    MinisignPublicKey key;
    try {
      key = ParsePublicKey(public_key_text);
    } catch (const std::exception& error) {
      return fail(std::string("public key: ") + error.what());
    }
    const MinisignSignature sig = ParseSignature(signature_text);
    if (!sig.prehashed) return fail(kLegacyRefused);
    if (sig.key_id != key.key_id) return fail("signed by another key");
    // A comment without a file field yields an empty name, which would equal an empty expected
    // name; the first test keeps that pair from matching. The comment itself is verified only in
    // the next step.
    if (expected_file_name.empty() ||
        TrustedCommentFileName(sig.trusted_comment) != expected_file_name) {
      return fail("signature of another file (trusted comment: " + sig.trusted_comment + ")");
    }
    // The global signature covers the 64 raw signature bytes followed by the comment without its
    // prefix. This binds the file name to the signature, so a valid verdict needs both
    // verifications.
    std::string signed_comment(sig.signature.begin(), sig.signature.end());
    signed_comment += sig.trusted_comment;
    if (!Ed25519Verify(key.key, signed_comment, sig.global_signature)) {
      return fail("trusted comment does not match its signature");
    }
    const std::string digest = blake2b_512 ? *blake2b_512 : Blake2b512OfFile(file_path);
    if (!Ed25519Verify(key.key, digest, sig.signature)) {
      return fail("the file's bytes do not match the signature");
    }
    return SignatureVerdict{true, "", public_key_text};
  } catch (const std::exception& error) {
    return fail(error.what());
  } catch (...) {
    return fail("unknown error");
  }
}

// Compares key ids only and verifies nothing; the first key with the id wins. A malformed
// signature gives nullopt, just as an unknown key does.
std::optional<std::string> SigningKeyOfOne(const std::string& signature_text,
                                           const std::vector<std::string>& public_keys) {
  try {
    const MinisignSignature sig = ParseSignature(signature_text);
    for (const std::string& key : public_keys) {
      try {
        if (ParsePublicKey(key).key_id == sig.key_id) return key;
      } catch (const std::exception&) {
        // An unusable key verifies nothing; the others may.
      }
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::string KeyIdText(const std::array<std::uint8_t, 8>& key_id) {
  // The id is stored with its least significant byte first and reversed for display: bytes 01 02
  // 03 04 05 06 07 08 read 0807060504030201.
  std::string bytes(key_id.rbegin(), key_id.rend());
  return HexText(bytes, HexCase::kUpper);
}

std::string KeyIdsNote(const std::string& signature_text,
                       const std::vector<std::string>& public_keys) {
  // Blocks that do not parse are left out, while keys that do not parse stay in the list as "an
  // unreadable key". Blocks by A and B with one key C give "made with key A and B, trusted: C".
  std::string made;
  for (const std::string& block : SignatureBlocks(signature_text)) {
    try {
      made += (made.empty() ? "" : " and ") + KeyIdText(ParseSignature(block).key_id);
    } catch (const std::exception&) {
    }
  }
  std::string trusted;
  for (const std::string& key : public_keys) {
    std::string id = "an unreadable key";
    try {
      id = KeyIdText(ParsePublicKey(key).key_id);
    } catch (const std::exception&) {
    }
    trusted += (trusted.empty() ? "" : ", ") + id;
  }
  return (made.empty() ? std::string("an unreadable signature") : "made with key " + made) +
         ", trusted: " + (trusted.empty() ? "none" : trusted);
}

// Without a digest handed in, each block that gets as far as the last check reads the file again.
SignatureVerdict CheckFileSignature(const std::string& file_path,
                                    const std::optional<std::string>& blake2b_512,
                                    const std::string& signature_text,
                                    const std::string& public_key_text,
                                    const std::string& expected_file_name) {
  std::optional<SignatureVerdict> first;
  for (const std::string& block : SignatureBlocks(signature_text)) {
    SignatureVerdict verdict =
        CheckOneSignature(file_path, blake2b_512, block, public_key_text, expected_file_name);
    if (verdict.valid) return verdict;
    if (!first) first = std::move(verdict);
  }
  return *first;
}

std::optional<std::string> SigningKeyOf(const std::string& signature_text,
                                        const std::vector<std::string>& public_keys) {
  // The result is the key a block names by its id, not proof that the key made it. Blocks are
  // tried in order, so the first one with a known key decides.
  for (const std::string& block : SignatureBlocks(signature_text)) {
    if (auto key = SigningKeyOfOne(block, public_keys)) return key;
  }
  return std::nullopt;
}

SignatureVerdict CheckFileSignatureWithKeys(const std::string& file_path,
                                            const std::optional<std::string>& blake2b_512,
                                            const std::string& signature_text,
                                            const std::vector<std::string>& public_keys,
                                            const std::string& expected_file_name) {
  std::optional<SignatureVerdict> first;
  for (const std::string& block : SignatureBlocks(signature_text)) {
    const std::optional<std::string> key = SigningKeyOfOne(block, public_keys);
    // Without a known key the first key's verdict says why (malformed
    // signature, another key).
    SignatureVerdict verdict =
        CheckOneSignature(file_path, blake2b_512, block,
                          key ? *key : (public_keys.empty() ? std::string() : public_keys.front()),
                          expected_file_name);
    if (verdict.valid) return verdict;
    if (!first) first = std::move(verdict);
  }
  // The note covers every block, although the reason before it is that of the first block alone.
  first->reason += " (" + KeyIdsNote(signature_text, public_keys) + ")";
  return *first;
}

bool VerifyFileSignature(const std::string& file_path, const std::string& signature_text,
                         const std::string& public_key_text,
                         const std::string& expected_file_name) {
  // Passing nullopt makes the check hash the file itself; the reason for a refusal is dropped.
  return CheckFileSignature(file_path, std::nullopt, signature_text, public_key_text,
                            expected_file_name)
      .valid;
}

}  // namespace tarnpro
