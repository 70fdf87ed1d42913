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

// BLAKE2b-512 of bytes (64 bytes).
std::string Blake2b512Of(std::string_view bytes);

// BLAKE2b-512 of bytes, lower-case hex: the digest release files list.
std::string DigestHex(std::string_view bytes);

// The same of a file's bytes (UTF-8 path), read in blocks. Raises Error
// when the file cannot be read.
std::string DigestHexOfFile(const std::string& path);

// Hands the file's bytes (UTF-8 path) to the sink in blocks of 64 KiB.
// Raises Error when the file cannot be read.
void ReadFileInBlocks(const std::string& path, const std::function<void(std::string_view)>& sink);

// True when signature is a valid Ed25519 signature of message by public_key,
// checked by libgcrypt's EdDSA. Messages are short (a digest, a trusted
// comment); one longer than libgcrypt's s-expressions carry is refused.
// Never raises.
bool Ed25519Verify(const std::array<std::uint8_t, 32>& public_key, std::string_view message,
                   const std::array<std::uint8_t, 64>& signature);

}  // namespace tarnpro
