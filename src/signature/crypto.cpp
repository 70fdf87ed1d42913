#include "signature/crypto.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "signature/gcrypt_handles.h"

namespace tarnpro {

namespace {

// Messages up to this size go to gcry_pk_verify. Its s-expressions cannot
// carry much more (libgcrypt aborts on data near 64 KiB), so longer ones
// take the stream verifier.
constexpr std::size_t kPkVerifyLimit = 16384;

// The unsigned number of a little-endian byte string.
Mpi LittleEndianNumber(const std::uint8_t* bytes, std::size_t size) {
  std::vector<unsigned char> big(bytes, bytes + size);
  std::reverse(big.begin(), big.end());
  gcry_mpi_t mpi = nullptr;
  if (gcry_mpi_scan(&mpi, GCRYMPI_FMT_USG, big.data(), big.size(), nullptr) != 0) return nullptr;
  return Mpi(mpi);
}

// The curve point of a 32-byte Ed25519 encoding, or null when it is none.
Point DecodePoint(const std::uint8_t* encoding, gcry_ctx_t ctx) {
  const Mpi value(gcry_mpi_set_opaque_copy(nullptr, encoding, 256));
  Point point(gcry_mpi_point_new(0));
  if (!value || !point || gcry_mpi_ec_decode_point(point.get(), value.get(), ctx) != 0) {
    return nullptr;
  }
  return point;
}

// True when both points have the same affine coordinates.
bool SamePoint(gcry_mpi_point_t a, gcry_mpi_point_t b, gcry_ctx_t ctx) {
  const Mpi ax(gcry_mpi_new(0)), ay(gcry_mpi_new(0)), bx(gcry_mpi_new(0)), by(gcry_mpi_new(0));
  if (gcry_mpi_ec_get_affine(ax.get(), ay.get(), a, ctx) != 0 ||
      gcry_mpi_ec_get_affine(bx.get(), by.get(), b, ctx) != 0) {
    return false;
  }
  return gcry_mpi_cmp(ax.get(), bx.get()) == 0 && gcry_mpi_cmp(ay.get(), by.get()) == 0;
}

}  // namespace

void EnsureCryptoReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      ready = true;  // someone else in the process set it up
      return;
    }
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
  const unsigned char* digest = gcry_md_read(handle_, 0);
  return std::string(reinterpret_cast<const char*>(digest), digest_bytes_);
}

void ReadFileInBlocks(const std::string& path, const std::function<void(std::string_view)>& sink) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw Error("Cannot open " + path);
  std::vector<char> block(65536);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    sink(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (!in.eof()) throw Error("Cannot read " + path);
}

std::string Blake2b512OfFile(const std::string& path) {
  Blake2b hash(64);
  ReadFileInBlocks(path, [&](std::string_view block) { hash.Update(block); });
  return hash.Final();
}

bool Ed25519Verify(const std::array<std::uint8_t, 32>& public_key, std::string_view message,
                   const std::array<std::uint8_t, 64>& signature) {
  try {
    EnsureCryptoReady();
  } catch (...) {
    return false;
  }
  if (message.size() > kPkVerifyLimit) {
    try {
      Ed25519StreamVerifier verifier(public_key, signature);
      verifier.Update(message);
      return verifier.Verify();
    } catch (...) {
      return false;
    }
  }
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519)(flags eddsa)(q %b)))", 32,
                      public_key.data()) != 0) {
    return false;
  }
  const Sexp key(raw);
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

Ed25519StreamVerifier::Ed25519StreamVerifier(const std::array<std::uint8_t, 32>& public_key,
                                             const std::array<std::uint8_t, 64>& signature)
    : public_key_(public_key), signature_(signature) {
  EnsureCryptoReady();
  if (gcry_md_open(&hash_, GCRY_MD_SHA512, 0) != 0) throw Error("SHA-512 is not available");
  gcry_md_write(hash_, signature_.data(), 32);
  gcry_md_write(hash_, public_key_.data(), 32);
}

Ed25519StreamVerifier::~Ed25519StreamVerifier() { gcry_md_close(hash_); }

void Ed25519StreamVerifier::Update(std::string_view bytes) {
  gcry_md_write(hash_, bytes.data(), bytes.size());
}

bool Ed25519StreamVerifier::Verify() {
  gcry_ctx_t raw_ctx = nullptr;
  if (gcry_mpi_ec_new(&raw_ctx, nullptr, "Ed25519") != 0) return false;
  const Context ctx(raw_ctx);
  const Point a = DecodePoint(public_key_.data(), ctx.get());
  const Point r = DecodePoint(signature_.data(), ctx.get());
  const Mpi s = LittleEndianNumber(signature_.data() + 32, 32);
  const Mpi order(gcry_mpi_ec_get_mpi("n", ctx.get(), 1));
  const Point base(gcry_mpi_ec_get_point("g", ctx.get(), 1));
  if (!a || !r || !s || !order || !base) return false;
  // A non-canonical S would let one signature take several forms.
  if (gcry_mpi_cmp(s.get(), order.get()) >= 0) return false;
  const Mpi k = LittleEndianNumber(gcry_md_read(hash_, 0), 64);
  if (!k) return false;
  gcry_mpi_mod(k.get(), k.get(), order.get());

  const Point left(gcry_mpi_point_new(0));
  const Point ka(gcry_mpi_point_new(0));
  const Point right(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(left.get(), s.get(), base.get(), ctx.get());
  gcry_mpi_ec_mul(ka.get(), k.get(), a.get(), ctx.get());
  gcry_mpi_ec_add(right.get(), r.get(), ka.get(), ctx.get());
  return SamePoint(left.get(), right.get(), ctx.get());
}

}  // namespace tarnpro
