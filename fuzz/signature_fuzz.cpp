// Signature and public key files from anywhere: the parsers either return a
// value or raise Error, never crash; base64 decoding has exactly one text per
// byte string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "signature/base64.h"
#include "signature/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const tarnpro::MinisignSignature sig = tarnpro::ParseSignature(text);
    tarnpro::TrustedCommentFileName(sig.trusted_comment);
  } catch (const tarnpro::Error&) {
  }
  try {
    tarnpro::ParsePublicKey(text);
  } catch (const tarnpro::Error&) {
  }
  tarnpro::TrustedCommentFileName(text);
  if (const auto bytes = tarnpro::Base64Decode(text)) {
    if (tarnpro::Base64Encode(*bytes) != text) std::abort();
  }
  if (tarnpro::Base64Decode(tarnpro::Base64Encode(text)) != text) std::abort();
  return 0;
}
