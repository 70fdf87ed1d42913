// minisign-compatible keys and signatures: key generation, the secret key
// file (scrypt-encrypted or plain) and prehashed detached signatures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnpro::publish {

struct SecretKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> seed{};        // the Ed25519 secret
  std::array<std::uint8_t, 32> public_key{};  // derived from the seed
};

// scrypt cost stored in an encrypted key file; minisign's defaults.
struct KdfLimits {
  std::uint64_t opslimit = 33554432;
  std::uint64_t memlimit = 1073741824;
};

// A new key pair with a random key id. Raises Error when libgcrypt fails.
SecretKey GenerateKey();

// The public key file: an untrusted comment naming the key id, then the key.
std::string PublicKeyFileText(const SecretKey& key);

// The secret key file. With a password the key is encrypted as minisign
// does (scrypt, BLAKE2b-256 checksum); without one it is stored in the
// clear with the "no KDF" marker of minisign -W.
std::string SecretKeyFileText(const SecretKey& key, const std::optional<std::string>& password,
                              const KdfLimits& limits = {});

// True when the secret key file needs a password. Raises Error when the text
// is not a minisign secret key.
bool SecretKeyIsEncrypted(const std::string& text);

// Reads a secret key file; the password is used only for an encrypted one.
// Raises Error("Wrong password for that key") when the checksum does not
// match, and Error with a clear text for any other fault.
SecretKey ParseSecretKey(const std::string& text, const std::string& password);

// The trusted comment minisign writes for a prehashed signature.
std::string DefaultTrustedComment(std::int64_t unix_time, const std::string& file_name);

// A prehashed ("ED") signature file for the file at path (UTF-8), whose
// trusted comment names file_name. Raises Error when the file cannot be read
// or the name is empty or holds a control character.
std::string SignFile(const SecretKey& key, const std::string& path, const std::string& file_name,
                     std::int64_t unix_time);

// The same for bytes in memory.
std::string SignBytes(const SecretKey& key, const std::string& bytes, const std::string& file_name,
                      std::int64_t unix_time);

// The same for a file whose BLAKE2b-512 digest (64 bytes) is known, so that
// a large file is read once to be listed and signed.
std::string SignDigest(const SecretKey& key, const std::string& blake2b512,
                       const std::string& file_name, std::int64_t unix_time);

// Overwrites a secret in memory before it is released.
void Wipe(std::string& secret);

}  // namespace tarnpro::publish
