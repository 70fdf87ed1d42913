/*
 * Passes fed bytes to a consumer, either directly on the calling thread or through a ring of
 * buffers emptied by a second thread. Feed fills a buffer and HandOver publishes its length;
 * Finish hands over the remainder, waits, and rethrows what the consumer raised. The BLAKE2b
 * wrapper makes the hash's Update the consumer, so its Final finishes the pipeline before it takes
 * the digest.
 */
#include "signature/hash_pipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarnpro {

BatchPipeline::BatchPipeline(Consumer consume, std::size_t batch_bytes, std::size_t batches,
                             bool beside)
    : consume_(std::move(consume)),
      beside_(beside),
      batch_bytes_(std::max<std::size_t>(batch_bytes, 1)),
      batches_(std::max<std::size_t>(batches, 2)) {
  if (!beside_) return;
  // Not zeroed: a buffer takes memory only once bytes land in it.
  buffers_.reset(new char[batches_ * batch_bytes_]);
  sizes_.reset(new std::size_t[batches_]);
  ring_ = std::make_unique<SlotHandOver>(batches_, [this](std::size_t slot) {
    consume_(std::string_view(buffers_.get() + slot * batch_bytes_, sizes_[slot]));
  });
}

BatchPipeline::~BatchPipeline() = default;

void BatchPipeline::Feed(std::string_view bytes) {
  if (!beside_) {
    if (failure_ || bytes.empty()) return;
    try {
      consume_(bytes);
    } catch (...) {
      failure_ = std::current_exception();
    }
    return;
  }
  while (!bytes.empty()) {
    if (!filling_) {
      failure_ = ring_->WaitForFree();
      if (failure_) return;
      filling_ = true;
      filled_bytes_ = 0;
    }
    char* batch = buffers_.get() + ring_->next() * batch_bytes_;
    // With 16-byte batches and 11 bytes already filled, a 20-byte piece gives take = 5, which
    // completes the batch; the other 15 bytes start the next one.
    const std::size_t take = std::min(bytes.size(), batch_bytes_ - filled_bytes_);
    std::memcpy(batch + filled_bytes_, bytes.data(), take);
    filled_bytes_ += take;
    bytes.remove_prefix(take);
    if (filled_bytes_ == batch_bytes_) HandOver();
  }
}

void BatchPipeline::Finish() {
  if (filling_ && filled_bytes_ > 0) HandOver();
  filling_ = false;
  if (ring_) failure_ = ring_->Finish();
  if (failure_) std::rethrow_exception(failure_);
}

void BatchPipeline::HandOver() {
  // The buffer is the feeder's until handed over.
  sizes_[ring_->next()] = filled_bytes_;
  ring_->HandOver();
  filling_ = false;
}

Blake2bPipeline::Blake2bPipeline(std::size_t digest_bytes, bool beside)
    : hash_(digest_bytes),
      pipeline_([this](std::string_view batch) { hash_.Update(batch); }, kHashBatchBytes,
                kHashBatches, beside) {}

std::string Blake2bPipeline::Final() {
  pipeline_.Finish();
  return hash_.Final();
}

}  // namespace tarnpro
