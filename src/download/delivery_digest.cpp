#include "download/delivery_digest.h"

#include <string_view>

#include "download/download_transfer.h"
#include "signature/hash_pipeline.h"

namespace tarnpro {

DeliveryDigest::DeliveryDigest(TACBrDownload& transfer) {
  transfer.OnDeliveryStart = [this] {
    hash_.reset();  // its thread ends here, before the new one starts
    try {
      hash_ = std::make_unique<Blake2bPipeline>(64);
    } catch (...) {
    }
  };
  transfer.OnDeliveryData = [this](std::string_view bytes) {
    if (hash_) hash_->Feed(bytes);
  };
}

DeliveryDigest::~DeliveryDigest() = default;

std::optional<std::string> DeliveryDigest::Final() {
  if (!hash_) return std::nullopt;
  std::optional<std::string> digest;
  try {
    digest = hash_->Final();
  } catch (...) {
  }
  hash_.reset();
  return digest;
}

}  // namespace tarnpro
