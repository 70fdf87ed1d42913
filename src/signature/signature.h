// Detached signatures in minisign's format: Ed25519 over the BLAKE2b-512 of
// the file (the prehashed "ED" form), with a trusted comment signed by the
// global signature. The legacy "Ed" form (the bytes signed themselves) is
// read, to say why it is refused, and never accepted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnpro {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED" (true) or "Ed" (false)
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Parses a public key given as its base64 line, or as the whole .pub file.
// Raises Error when it is not one.
MinisignPublicKey ParsePublicKey(const std::string& text);

// Parses a .minisig file. Raises Error when it is malformed.
MinisignSignature ParseSignature(const std::string& text);

// The signatures of a signature file, each as the text of a .minisig file. A
// publisher that replaces a signed file in place writes the new signature
// above the old one first, then the file, then the new signature alone, so
// that the file and its signature never disagree; the checks below accept a
// file when one of them holds. At most four are read; a text that is not a
// sequence of signatures comes back whole, for its parser to say why.
std::vector<std::string> SignatureBlocks(const std::string& signature_text);

// The value of the "file:" field of a trusted comment ("" when absent). The
// field runs from "file:" to the next tab or the end of the comment.
std::string TrustedCommentFileName(const std::string& trusted_comment);

// A key as minisign names it: its id read as a little-endian number, in
// upper-case hexadecimal ("E1A3C0C27B3FDD42").
std::string KeyIdText(const std::array<std::uint8_t, 8>& key_id);

// For the log of a refused signature: "made with key A, trusted: B, C" (the
// ids of the signature file's blocks, "an unreadable signature" when none
// parses; of the keys, "an unreadable key" for one that does not parse).
std::string KeyIdsNote(const std::string& signature_text,
                       const std::vector<std::string>& public_keys);

// The outcome of a signature check and, when it failed, why (for the log).
struct SignatureVerdict {
  bool valid = false;
  std::string reason;
  std::string key;  // when valid: the public key text that verified it
};

// Checks a signature file (any of its signatures) against a file's bytes
// (UTF-8 path) as VerifyFileSignature does. blake2b_512, when given, is the file's BLAKE2b-512
// computed while it was written: a prehashed signature then reads nothing
// back. A legacy signature fails like a wrong one, its reason saying so.
// Never raises.
SignatureVerdict CheckFileSignature(const std::string& file_path,
                                    const std::optional<std::string>& blake2b_512,
                                    const std::string& signature_text,
                                    const std::string& public_key_text,
                                    const std::string& expected_file_name);

// The key among public_keys (each a base64 line or a .pub file) whose key id
// the signature names (the first signature that names one); nullopt when none
// does or the signature is malformed. Never raises.
std::optional<std::string> SigningKeyOf(const std::string& signature_text,
                                        const std::vector<std::string>& public_keys);

// CheckFileSignature with the key among public_keys that made the signature.
SignatureVerdict CheckFileSignatureWithKeys(const std::string& file_path,
                                            const std::optional<std::string>& blake2b_512,
                                            const std::string& signature_text,
                                            const std::vector<std::string>& public_keys,
                                            const std::string& expected_file_name);

// True when the signature file is well formed, made by the key, covers the
// file's bytes (read from the UTF-8 path) and its trusted comment, and its
// trusted comment's file: field equals expected_file_name. Never raises.
bool VerifyFileSignature(const std::string& file_path, const std::string& signature_text,
                         const std::string& public_key_text, const std::string& expected_file_name);

}  // namespace tarnpro
