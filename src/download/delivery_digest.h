// The BLAKE2b-512 of the body a transfer delivers, hashed on a second thread
// while the transfer writes it, so that the check reads nothing back.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnpro {

class Blake2bPipeline;

class DeliveryDigest {
 public:
  DeliveryDigest();
  ~DeliveryDigest();
  DeliveryDigest(const DeliveryDigest&) = delete;
  DeliveryDigest& operator=(const DeliveryDigest&) = delete;

  // A body starts (again): it is hashed afresh. A resumed body goes on
  // through Feed without a new start.
  void Start();
  void Feed(std::string_view bytes);

  // The digest of the body since its last start; none when no body started
  // or its hashing could not run (the check then reads the file instead).
  std::optional<std::string> Final();

 private:
  std::unique_ptr<Blake2bPipeline> hash_;
};

}  // namespace tarnpro
