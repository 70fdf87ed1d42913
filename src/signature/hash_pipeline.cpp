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
  worker_ = std::thread([this] { Consume(); });
}

BatchPipeline::~BatchPipeline() {
  {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
  Join();
}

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
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return failure_ || handed_ - consumed_ < batches_; });
      if (failure_) return;
      filling_ = true;
      filled_bytes_ = 0;
    }
    // Only this thread changes handed_, and the buffer it names is not the
    // consumer's until it is handed over.
    char* batch = buffers_.get() + (handed_ % batches_) * batch_bytes_;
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
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
  Join();
  if (failure_) std::rethrow_exception(failure_);
}

void BatchPipeline::HandOver() {
  {
    const std::lock_guard lock(mutex_);
    sizes_[handed_ % batches_] = filled_bytes_;
    ++handed_;
  }
  filling_ = false;
  changed_.notify_all();
}

void BatchPipeline::Consume() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return abandoned_ || finished_ || consumed_ < handed_; });
    if (abandoned_ || consumed_ == handed_) return;
    const std::size_t slot = consumed_ % batches_;
    const std::string_view batch(buffers_.get() + slot * batch_bytes_, sizes_[slot]);
    lock.unlock();
    std::exception_ptr failure;
    try {
      consume_(batch);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
      // The feeder stops waiting for this thread and drops what follows.
      failure_ = failure;
      changed_.notify_all();
      return;
    }
    ++consumed_;
    changed_.notify_all();
  }
}

void BatchPipeline::Join() {
  if (worker_.joinable()) worker_.join();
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
