// The few primitives of libgcrypt that detached signatures need: BLAKE2b and
// Ed25519 verification.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <gcrypt.h>

namespace tarnpro {

// Initialises libgcrypt once per process; safe to call from any thread.
// Raises Error when the library is older than the one built against.
void EnsureCryptoReady();

// Unkeyed BLAKE2b with a 32 or 64 byte digest, fed in pieces.
class Blake2b {
 public:
  // digest_bytes: 32 or 64. Raises Error when libgcrypt cannot open it.
  explicit Blake2b(std::size_t digest_bytes);
  ~Blake2b();
  Blake2b(const Blake2b&) = delete;
  Blake2b& operator=(const Blake2b&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything fed so far.
  std::string Final();

 private:
  gcry_md_hd_t handle_ = nullptr;
  std::size_t digest_bytes_;
};

// BLAKE2b-512 of a file's bytes (UTF-8 path), read in blocks. Raises Error
// when the file cannot be read.
std::string Blake2b512OfFile(const std::string& path);

// Hands the file's bytes (UTF-8 path) to the sink in blocks of 64 KiB.
// Raises Error when the file cannot be read.
void ReadFileInBlocks(const std::string& path, const std::function<void(std::string_view)>& sink);

// True when signature is a valid Ed25519 signature of message by public_key.
// Never raises.
bool Ed25519Verify(const std::array<std::uint8_t, 32>& public_key, std::string_view message,
                   const std::array<std::uint8_t, 64>& signature);

// Checks an Ed25519 signature of a message fed in pieces, in constant memory:
// the check [S]B = R + [SHA-512(R || A || M)]A done with libgcrypt's curve
// arithmetic.
class Ed25519StreamVerifier {
 public:
  Ed25519StreamVerifier(const std::array<std::uint8_t, 32>& public_key,
                        const std::array<std::uint8_t, 64>& signature);
  ~Ed25519StreamVerifier();
  Ed25519StreamVerifier(const Ed25519StreamVerifier&) = delete;
  Ed25519StreamVerifier& operator=(const Ed25519StreamVerifier&) = delete;

  void Update(std::string_view bytes);
  // True when the signature covers everything fed. Never raises.
  bool Verify();

 private:
  std::array<std::uint8_t, 32> public_key_;
  std::array<std::uint8_t, 64> signature_;
  gcry_md_hd_t hash_ = nullptr;
};

}  // namespace tarnpro
