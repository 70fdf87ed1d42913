/*
 * Makes Ed25519 key pairs, writes and reads them as minisign key files, and signs BLAKE2b-512
 * digests with them. A secret key file is a fixed 54-byte head followed by 104 bytes of key
 * material, which a password encrypts by XOR with a scrypt stream; writer and reader share the
 * layout constants and ScryptStream, so they must change together. GenerateKey and ParseSecretKey
 * both end in CheckKeyPair, so a key they return has signed and verified a probe. SignFile,
 * SignBytes and SignDigest differ only in where the digest comes from and meet in
 * SignatureFileForDigest.
 */
#include "signing.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/hex_text.h"
#include "signature/base64.h"
#include "signature/byte_arrays.h"
#include "signature/crypto.h"
#include "signature/gcrypt_handles.h"
#include "signature/signature.h"

namespace tarnpro::publish {

namespace {

// Used for writing only: the reader accepts any text after "untrusted comment: ".
constexpr std::string_view kSecretComment = "untrusted comment: minisign encrypted secret key\n";
// sig_alg, kdf_alg, chk_alg, salt, opslimit, memlimit, key id, secret key
// (seed and public key), checksum.
constexpr std::size_t kKeynumOffset = 2 + 2 + 2 + 32 + 8 + 8;
constexpr std::size_t kKeynumSize = 8 + 64 + 32;
// 54 + 104 = 158 bytes; DecodeSecretKeyFile refuses any other length, so the fixed offsets used
// after it stay in range.
constexpr std::size_t kSecretKeySize = kKeynumOffset + kKeynumSize;
// Refuse cost parameters that would need more memory than this.
constexpr std::uint64_t kMaxScryptMemory = std::uint64_t{8} << 30;

// Appends the least significant byte first: 0x0102 becomes 02 01 and six zero bytes.
void StoreLe64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Needs at least 8 bytes. It starts at the last, most significant one, so each shift makes room
// for the next lower byte.
std::uint64_t LoadLe64(std::string_view bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

// libsodium's choice of scrypt N, r and p for an opslimit and memlimit, so
// that keys made by minisign decrypt here and the other way round.
struct ScryptParams {
  std::uint64_t n_log2 = 1;
  std::uint64_t r = 8;
  std::uint64_t p = 1;
};

// Derives N (as its log2) and p, with r fixed at 8. The default limits, 33554432 and 1073741824,
// take the second branch because 1073741824 / 32 is not above the opslimit: max_n is 1073741824 /
// 1024 = 2^20, so n_log2 becomes 20, max_rp is 8388608 / 2^20 = 8, and p is 1.
ScryptParams PickScryptParams(std::uint64_t opslimit, std::uint64_t memlimit) {
  ScryptParams params;
  opslimit = std::max<std::uint64_t>(opslimit, 32768);
  if (opslimit < memlimit / 32) {
    // Here the operation count is the tighter bound and p stays 1. An opslimit of 32768 gives
    // max_n = 1024, and the loop stops at n_log2 = 10, the first power above 512.
    const std::uint64_t max_n = opslimit / (params.r * 4);
    for (params.n_log2 = 1; params.n_log2 < 63; ++params.n_log2) {
      if ((std::uint64_t{1} << params.n_log2) > max_n / 2) break;
    }
  } else {
    const std::uint64_t max_n = memlimit / (params.r * 128);
    for (params.n_log2 = 1; params.n_log2 < 63; ++params.n_log2) {
      if ((std::uint64_t{1} << params.n_log2) > max_n / 2) break;
    }
    std::uint64_t max_rp = (opslimit / 4) / (std::uint64_t{1} << params.n_log2);
    // scrypt requires r * p to be below 2^30.
    max_rp = std::min<std::uint64_t>(max_rp, 0x3fffffff);
    params.p = max_rp / params.r;
  }
  return params;
}

// The scrypt key stream that encrypts the key id, secret key and checksum.
std::string ScryptStream(const std::string& password, std::string_view salt, std::uint64_t opslimit,
                         std::uint64_t memlimit) {
  const ScryptParams params = PickScryptParams(opslimit, memlimit);
  // The limits may come from a key file, so they are checked before scrypt allocates anything. The
  // test of n_log2 comes first to keep the shift below and the int cast of N in range. With r = 8
  // the memory is 1024 << n_log2: 23 gives exactly 8 GiB and passes, 24 is refused.
  if (params.p == 0 || params.n_log2 > 30 ||
      (std::uint64_t{128} * params.r << params.n_log2) > kMaxScryptMemory) {
    throw Error("Unsupported key derivation parameters in the secret key");
  }
  EnsureCryptoReady();
  // As long as the key material, so the callers' XOR loops never run past its end.
  std::string stream(kKeynumSize, '\0');
  if (gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_SCRYPT,
                      static_cast<int>(std::uint64_t{1} << params.n_log2), salt.data(), salt.size(),
                      static_cast<unsigned long>(params.p), stream.size(), stream.data()) != 0) {
    throw Error("The key derivation failed (not enough memory?)");
  }
  return stream;
}

// BLAKE2b-256 over the algorithm, key id and secret key, as minisign checks.
std::string KeyChecksum(const SecretKey& key) {
  // The fields go in as they lie in the key file, and the key id is among them, so a changed id is
  // noticed as well as a changed key.
  Blake2b hash(32);
  hash.Update("Ed");
  hash.Update(Bytes(key.key_id));
  hash.Update(Bytes(key.seed));
  hash.Update(Bytes(key.public_key));
  return hash.Final();
}

// The Ed25519 secret key as libgcrypt takes it.
Sexp PrivateKeySexp(const SecretKey& key) {
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(private-key (ecc (curve Ed25519)(flags eddsa)(q %b)(d %b)))",
                      32, key.public_key.data(), 32, key.seed.data()) != 0) {
    throw Error("Cannot use the secret key");
  }
  return Sexp(raw);
}

// The data of a token of an s-expression, or "" when it is missing.
std::string TokenData(gcry_sexp_t list, const char* token) {
  const Sexp found(gcry_sexp_find_token(list, token, 0));
  if (!found) return "";
  std::size_t size = 0;
  const char* data = gcry_sexp_nth_data(found.get(), 1, &size);
  // The data points into the list that found owns, so it is copied out before found goes.
  return data ? std::string(data, size) : "";
}

// Returns R followed by S, 32 bytes each. The callers here pass short messages: a digest, a
// signature with its comment, or the probe.
std::array<std::uint8_t, 64> Ed25519Sign(const SecretKey& key, std::string_view message) {
  EnsureCryptoReady();
  const Sexp secret = PrivateKeySexp(key);
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(message.size()), message.data()) != 0) {
    throw Error("Cannot build the message to sign");
  }
  // Takes ownership before raw is reused for the signature; otherwise the built list would be
  // lost.
  const Sexp data(raw);
  if (gcry_pk_sign(&raw, data.get(), secret.get()) != 0) throw Error("Signing failed");
  const Sexp sig(raw);
  const std::string r = TokenData(sig.get(), "r");
  const std::string s = TokenData(sig.get(), "s");
  // A token that is missing comes back as "" and is caught here too.
  if (r.size() != 32 || s.size() != 32) throw Error("Signing gave an unexpected result");
  std::array<std::uint8_t, 64> result{};
  CopyBytes(r + s, result);
  return result;
}

// A key whose public half does not belong to its seed signs nothing valid;
// catch that here rather than on the clients.
void CheckKeyPair(const SecretKey& key) {
  const std::string probe = "tarnpro-publish key check";
  if (!Ed25519Verify(key.public_key, probe, Ed25519Sign(key, probe))) {
    throw Error("The secret key is damaged: its public half does not match");
  }
}

}  // namespace

void Wipe(std::string& secret) {
  // Writing through volatile keeps the compiler from dropping stores to a string that is about to
  // be emptied. They must come before clear(), which sets the size the loop runs over to 0.
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

SecretKey GenerateKey() {
  EnsureCryptoReady();
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(genkey (ecc (curve Ed25519)(flags eddsa)))") != 0) {
    throw Error("Cannot set up key generation");
  }
  const Sexp spec(raw);
  if (gcry_pk_genkey(&raw, spec.get()) != 0) throw Error("Key generation failed");
  const Sexp pair(raw);
  std::string q = TokenData(pair.get(), "q");
  std::string d = TokenData(pair.get(), "d");
  // libgcrypt may mark the compressed point with a 0x40 prefix.
  if (q.size() == 33 && static_cast<unsigned char>(q[0]) == 0x40) q.erase(0, 1);
  if (q.size() != 32 || d.size() != 32) throw Error("Key generation gave an unexpected key");
  SecretKey key;
  CopyBytes(q, key.public_key);
  CopyBytes(d, key.seed);
  Wipe(d);
  gcry_randomize(key.key_id.data(), key.key_id.size(), GCRY_STRONG_RANDOM);
  CheckKeyPair(key);
  return key;
}

std::string PublicKeyFileText(const SecretKey& key) {
  // minisign names the key by its id read as a little-endian number.
  std::string id = Bytes(key.key_id);
  std::reverse(id.begin(), id.end());
  return "untrusted comment: minisign public key " + HexText(id, HexCase::kUpper) + "\n" +
         Base64Encode("Ed" + Bytes(key.key_id) + Bytes(key.public_key)) + "\n";
}

std::string SecretKeyFileText(const SecretKey& key, const std::optional<std::string>& password,
                              const KdfLimits& limits) {
  // ParseSecretKey cuts this at the same places: id at 0, seed at 8, public key at 40, checksum at
  // 72.
  std::string keynum = Bytes(key.key_id) + Bytes(key.seed) + Bytes(key.public_key);
  keynum += KeyChecksum(key);
  std::string head = "Ed";
  if (password) {
    std::string salt(32, '\0');
    gcry_randomize(salt.data(), salt.size(), GCRY_STRONG_RANDOM);
    head += "ScB2" + salt;
    // The limits are stored as given, not the N and p derived from them; the reader derives those
    // again, so a change to PickScryptParams would lock out existing encrypted keys.
    StoreLe64(head, limits.opslimit);
    StoreLe64(head, limits.memlimit);
    std::string stream = ScryptStream(*password, salt, limits.opslimit, limits.memlimit);
    // The checksum is encrypted along with the key, which is how a wrong password shows: the
    // decrypted fields no longer match it.
    for (std::size_t i = 0; i < keynum.size(); ++i) keynum[i] ^= stream[i];
    Wipe(stream);
  } else {
    // The unused salt and limits are still written, as zeros, so the key material starts at byte
    // 54 in both forms.
    head += std::string(2, '\0') + "B2" + std::string(32 + 8 + 8, '\0');
  }
  std::string blob = head + keynum;
  std::string text = std::string(kSecretComment) + Base64Encode(blob) + "\n";
  Wipe(keynum);
  Wipe(blob);
  return text;
}

namespace {

// The decoded secret key file, checked for its algorithms.
std::string DecodeSecretKeyFile(const std::string& text) {
  const std::size_t first_end = text.find('\n');
  if (text.rfind("untrusted comment: ", 0) != 0 || first_end == std::string::npos) {
    throw Error("Not a minisign secret key file");
  }
  std::string line = text.substr(first_end + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::optional<std::string> blob = Base64Decode(line);
  Wipe(line);
  // A public key file fails here: it decodes to 2 + 8 + 32 = 42 bytes, not 158.
  if (!blob || blob->size() != kSecretKeySize) throw Error("Not a minisign secret key file");
  if (blob->compare(0, 2, "Ed") != 0) throw Error("Unsupported signature algorithm in the key");
  if (blob->compare(4, 2, "B2") != 0) throw Error("Unsupported checksum in the secret key");
  const std::string kdf = blob->substr(2, 2);
  if (kdf != "Sc" && kdf != std::string(2, '\0')) {
    throw Error("Unsupported key derivation in the secret key");
  }
  return std::move(*blob);
}

}  // namespace

bool SecretKeyIsEncrypted(const std::string& text) {
  std::string blob = DecodeSecretKeyFile(text);
  const bool encrypted = blob.compare(2, 2, "Sc") == 0;
  Wipe(blob);
  return encrypted;
}

SecretKey ParseSecretKey(const std::string& text, const std::string& password) {
  std::string blob = DecodeSecretKeyFile(text);
  std::string keynum = blob.substr(kKeynumOffset);
  const bool encrypted = blob.compare(2, 2, "Sc") == 0;
  if (encrypted) {
    // Salt at 2 + 2 + 2 = 6, opslimit at 6 + 32 = 38, memlimit at 46, which ends at kKeynumOffset,
    // 54.
    std::string stream = ScryptStream(password, std::string_view(blob).substr(6, 32),
                                      LoadLe64(std::string_view(blob).substr(38, 8)),
                                      LoadLe64(std::string_view(blob).substr(46, 8)));
    for (std::size_t i = 0; i < keynum.size(); ++i) keynum[i] ^= stream[i];
    Wipe(stream);
  }
  Wipe(blob);
  SecretKey key;
  CopyBytes(std::string_view(keynum).substr(0, 8), key.key_id);
  CopyBytes(std::string_view(keynum).substr(8, 32), key.seed);
  CopyBytes(std::string_view(keynum).substr(40, 32), key.public_key);
  const std::string stored_checksum = keynum.substr(72, 32);
  Wipe(keynum);
  // minisign -W leaves the checksum of a plain key zero.
  const bool unchecked = !encrypted && stored_checksum == std::string(32, '\0');
  if (!unchecked && KeyChecksum(key) != stored_checksum) {
    throw Error(encrypted ? "Wrong password for that key" : "The secret key is damaged");
  }
  // Also covers a plain key stored without a checksum, which nothing above has tested.
  CheckKeyPair(key);
  return key;
}

std::string DefaultTrustedComment(std::int64_t unix_time, const std::string& file_name) {
  return "timestamp:" + std::to_string(unix_time) + "\tfile:" + file_name + "\thashed";
}

namespace {

// The signature file for a BLAKE2b-512 digest of the signed bytes.
std::string SignatureFileForDigest(const SecretKey& key, const std::string& digest,
                                   const std::string& file_name, std::int64_t unix_time) {
  // A line break in the name would end the trusted comment line early, and a tab would look like
  // the start of another field.
  if (file_name.empty() || std::any_of(file_name.begin(), file_name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 32 || c == 127;
      })) {
    throw Error("Cannot sign a file whose name is empty or holds control characters");
  }
  const std::array<std::uint8_t, 64> signature = Ed25519Sign(key, digest);
  const std::string comment = DefaultTrustedComment(unix_time, file_name);
  // The second signature covers the first one's 64 bytes and the comment, so changing the file
  // name or the time breaks verification though the file's own signature still holds.
  const std::array<std::uint8_t, 64> global = Ed25519Sign(key, Bytes(signature) + comment);
  return "untrusted comment: signature from tarnpro-publish secret key\n" +
         Base64Encode("ED" + Bytes(key.key_id) + Bytes(signature)) + "\n" +
         "trusted comment: " + comment + "\n" + Base64Encode(Bytes(global)) + "\n";
}

}  // namespace

std::string SignFile(const SecretKey& key, const std::string& path, const std::string& file_name,
                     std::int64_t unix_time) {
  return SignatureFileForDigest(key, Blake2b512OfFile(path), file_name, unix_time);
}

std::string SignBytes(const SecretKey& key, const std::string& bytes, const std::string& file_name,
                      std::int64_t unix_time) {
  return SignatureFileForDigest(key, Blake2b512Of(bytes), file_name, unix_time);
}

std::string SignDigest(const SecretKey& key, const std::string& blake2b512,
                       const std::string& file_name, std::int64_t unix_time) {
  // The digest is signed as it is, so its hex text, 128 characters, must not pass for it.
  if (blake2b512.size() != 64) throw Error("A BLAKE2b-512 digest has 64 bytes");
  return SignatureFileForDigest(key, blake2b512, file_name, unix_time);
}

}  // namespace tarnpro::publish
