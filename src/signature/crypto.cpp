/*
 * Computes BLAKE2b digests of strings and files and checks Ed25519 signatures through libgcrypt.
 * The hash constructor and the verifier both call EnsureCryptoReady before they use the library.
 * File digests stream blocks from ReadFileInBlocks into a Blake2b object, and the hex forms wrap
 * the raw 64 bytes. Hashing and reading raise Error on failure, while verification answers false.
 */
#include "signature/crypto.h"

#include <fstream>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/hex_text.h"
#include "signature/gcrypt_handles.h"

namespace tarnpro {

namespace {

// The longest message given to gcry_pk_verify: its s-expressions cannot
// carry much more (libgcrypt aborts on data near 64 KiB), and nothing signed
// here is longer than a trusted comment with its signature.
constexpr std::size_t kPkVerifyLimit = 16384;

}  // namespace

void EnsureCryptoReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      ready = true;  // someone else in the process set it up
      return;
    }
    // The version check has to precede the other set-up calls, and the secure memory settings have
    // to precede INITIALIZATION_FINISHED. Returning here spends the once flag with ready still
    // false, so later calls raise again without a new attempt.
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    // Secret keys live only briefly in the publishing tool; plain memory
    // with no warnings about locked pages is enough.
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  if (!ready) throw Error("libgcrypt " GCRYPT_VERSION " or newer is required");
}

Blake2b::Blake2b(std::size_t digest_bytes) : digest_bytes_(digest_bytes) {
  EnsureCryptoReady();
  const int algorithm = digest_bytes == 64   ? GCRY_MD_BLAKE2B_512
                        : digest_bytes == 32 ? GCRY_MD_BLAKE2B_256
                                             : 0;
  if (algorithm == 0 || gcry_md_open(&handle_, algorithm, 0) != 0) {
    throw Error("BLAKE2b is not available");
  }
}

Blake2b::~Blake2b() { gcry_md_close(handle_); }

void Blake2b::Update(std::string_view bytes) { gcry_md_write(handle_, bytes.data(), bytes.size()); }

std::string Blake2b::Final() {
  // Algorithm 0 selects the one the handle was opened with. The digest's memory belongs to the
  // handle, so it is copied out, by length because it may contain NUL bytes.
  const unsigned char* digest = gcry_md_read(handle_, 0);
  return std::string(reinterpret_cast<const char*>(digest), digest_bytes_);
}

void ReadFileInBlocks(const std::string& path, const std::function<void(std::string_view)>& sink) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw Error("Cannot open " + path);
  std::vector<char> block(65536);
  // A short last read fails the stream, yet gcount still tells its bytes: 70000 bytes arrive as
  // 65536 and then 4464. An empty file gives the sink one empty view.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    sink(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
  }
  // A failed read without the end-of-file flag is an I/O error; without this check the digest of a
  // part would pass for the whole file's.
  if (!in.eof()) throw Error("Cannot read " + path);
}

std::string Blake2b512OfFile(const std::string& path) {
  Blake2b hash(64);
  ReadFileInBlocks(path, [&](std::string_view block) { hash.Update(block); });
  return hash.Final();
}

std::string Blake2b512Of(std::string_view bytes) {
  Blake2b hash(64);
  hash.Update(bytes);
  return hash.Final();
}

std::string DigestHex(std::string_view bytes) { return HexText(Blake2b512Of(bytes)); }

std::string DigestHexOfFile(const std::string& path) { return HexText(Blake2b512OfFile(path)); }

bool Ed25519Verify(const std::array<std::uint8_t, 32>& public_key, std::string_view message,
                   const std::array<std::uint8_t, 64>& signature) {
  try {
    EnsureCryptoReady();
  } catch (...) {
    return false;
  }
  if (message.size() > kPkVerifyLimit) return false;
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519)(flags eddsa)(q %b)))", 32,
                      public_key.data()) != 0) {
    return false;
  }
  const Sexp key(raw);
  // The signature is R followed by S, 32 bytes each. raw can be reused because key now owns the
  // previous object.
  if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b)(s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0) {
    return false;
  }
  const Sexp sig(raw);
  if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(message.size()), message.data()) != 0) {
    return false;
  }
  const Sexp data(raw);
  return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

}  // namespace tarnpro
