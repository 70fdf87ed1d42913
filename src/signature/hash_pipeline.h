// Hashing beside receiving: the thread that receives copies each piece into
// a large batch while a second thread hashes the batches filled before it.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/processors.h"
#include "base/slot_handover.h"
#include "signature/crypto.h"

namespace tarnpro {

// Large enough that the hand-over between the threads costs nothing beside
// the hashing; four of them keep the memory at 4 MiB.
inline constexpr std::size_t kHashBatchBytes = std::size_t{1} << 20;
inline constexpr std::size_t kHashBatches = 4;

// Hands bytes fed in pieces of any size to a consumer on a thread of its own,
// in order, in batches of batch_bytes (the last one shorter), taken in turn
// from a fixed set of buffers. Feeding waits while every buffer is still
// waiting for the consumer, so memory stays at batches * batch_bytes.
// Without a thread of its own (beside false), the consumer takes the pieces
// on the feeding thread as they come: on a single processor the copy and the
// hand-over would only add to the work.
class BatchPipeline {
 public:
  using Consumer = std::function<void(std::string_view batch)>;

  // Starts the consumer's thread when beside. Raises std::system_error when
  // it cannot.
  explicit BatchPipeline(Consumer consume, std::size_t batch_bytes = kHashBatchBytes,
                         std::size_t batches = kHashBatches,
                         bool beside = UsableProcessorCount() > 1);
  // Drops the batches not yet consumed, waits for the one in hand and joins
  // the thread. Never raises.
  ~BatchPipeline();
  BatchPipeline(const BatchPipeline&) = delete;
  BatchPipeline& operator=(const BatchPipeline&) = delete;

  // Copies the bytes into the batch being filled and hands over every batch
  // that fills up. After the consumer has raised, the bytes are dropped.
  void Feed(std::string_view bytes);
  // Hands over the last batch and returns when everything fed has been
  // consumed; the thread has then ended. Raises what the consumer raised.
  void Finish();

 private:
  void HandOver();

  Consumer consume_;
  const bool beside_;
  const std::size_t batch_bytes_;
  const std::size_t batches_;
  std::unique_ptr<char[]> buffers_;       // batches_ buffers of batch_bytes_, used in turn
  std::unique_ptr<std::size_t[]> sizes_;  // of each handed-over batch
  std::size_t filled_bytes_ = 0;          // in the batch being filled
  bool filling_ = false;                  // the feeder holds the ring's next buffer
  std::exception_ptr failure_;            // what the consumer raised
  std::unique_ptr<SlotHandOver> ring_;    // with beside_; last, as its thread uses the rest
};

// BLAKE2b of bytes fed in pieces, hashed on a second thread when the process
// has a second processor (BatchPipeline).
class Blake2bPipeline {
 public:
  // digest_bytes: 32 or 64. Raises Error when the hash cannot be opened,
  // std::system_error when the thread cannot start.
  explicit Blake2bPipeline(std::size_t digest_bytes, bool beside = UsableProcessorCount() > 1);

  void Feed(std::string_view bytes) { pipeline_.Feed(bytes); }
  // The digest of everything fed.
  std::string Final();

 private:
  Blake2b hash_;
  BatchPipeline pipeline_;  // after hash_: its thread ends before the hash goes
};

}  // namespace tarnpro
