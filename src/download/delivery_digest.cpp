/*
 * Keeps one hash pipeline per body. A failure to start or finish hashing surfaces only as a
 * missing digest.
 */
#include "download/delivery_digest.h"

#include "signature/hash_pipeline.h"

namespace tarnpro {

DeliveryDigest::DeliveryDigest() = default;
DeliveryDigest::~DeliveryDigest() = default;

void DeliveryDigest::Start() {
  hash_.reset();  // its thread ends here, before the new one starts
  try {
    hash_ = std::make_unique<Blake2bPipeline>(64);
  } catch (...) {
  }
}

void DeliveryDigest::Feed(std::string_view bytes) {
  if (hash_) hash_->Feed(bytes);
}

std::optional<std::string> DeliveryDigest::Final() {
  if (!hash_) return std::nullopt;
  std::optional<std::string> digest;
  try {
    digest = hash_->Final();
  } catch (...) {
  }
  // Runs after a failed Final() too, so another call gives none until the next Start().
  hash_.reset();
  return digest;
}

}  // namespace tarnpro
