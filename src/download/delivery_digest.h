// The BLAKE2b-512 of the body a transfer delivers, hashed on a second thread
// while the transfer writes it, so that the check reads nothing back.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tarnpro {

class Blake2bPipeline;
class TACBrDownload;

class DeliveryDigest {
 public:
  // Follows the transfer's body through its OnDeliveryStart and
  // OnDeliveryData: a body that starts over is hashed afresh, a resumed one
  // goes on. The transfer must not outlive it.
  explicit DeliveryDigest(TACBrDownload& transfer);
  ~DeliveryDigest();
  DeliveryDigest(const DeliveryDigest&) = delete;
  DeliveryDigest& operator=(const DeliveryDigest&) = delete;

  // The digest of the body since its last start; none when no body started
  // or its hashing could not run (the check then reads the file instead).
  std::optional<std::string> Final();

 private:
  std::unique_ptr<Blake2bPipeline> hash_;
};

}  // namespace tarnpro
