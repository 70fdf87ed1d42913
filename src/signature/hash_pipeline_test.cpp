// Hashing on a second thread: whatever the pieces, the consumer sees the
// bytes in order in whole batches, the digest is the one-shot digest, memory
// stays in the fixed buffers, and a failure on either side ends the thread.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "signature/crypto.h"
#include "signature/hash_pipeline.h"
#include "support/test_bytes.h"

namespace tarnpro {
namespace {

using testing::NoiseBytes;

std::string OneShot(std::string_view bytes) {
  Blake2b hash(64);
  hash.Update(bytes);
  return hash.Final();
}

// Piece sizes, repeated until total bytes are fed.
struct Pattern {
  const char* name;
  std::vector<std::size_t> pieces;
  std::size_t total;
};

// Feeds bytes in the pattern's pieces (empty pieces included) to feed.
template <typename Feed>
void FeedInPieces(const std::string& bytes, const Pattern& pattern, Feed&& feed) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const std::size_t size = std::min(pattern.pieces[i % pattern.pieces.size()], bytes.size() - at);
    feed(std::string_view(bytes).substr(at, size));
    at += size;
  }
}

TEST(BatchPipeline, TheConsumerSeesTheBytesInOrderInWholeBatches) {
  constexpr std::size_t kBatch = 16;
  const Pattern patterns[] = {
      {"nothing", {1}, 0},
      {"single bytes", {1}, 100},
      {"less than a batch", {5}, 11},
      {"exactly one batch", {kBatch}, kBatch},
      {"batch-sized pieces round the ring", {kBatch}, kBatch * 11},
      {"one short, then two", {kBatch - 1, 2}, kBatch * 9 + 3},
      {"one piece over many batches", {kBatch * 7 + 5}, kBatch * 7 + 5},
      {"empty pieces between", {0, 3, 0, 0, 29}, 400},
  };
  for (const Pattern& pattern : patterns) {
    for (const bool beside : {true, false}) {
      SCOPED_TRACE(std::string(pattern.name) + (beside ? ", beside" : ", inline"));
      const std::string bytes = NoiseBytes(pattern.total);
      std::vector<std::string> seen;
      BatchPipeline pipeline([&seen](std::string_view batch) { seen.emplace_back(batch); }, kBatch,
                             3, beside);
      std::size_t pieces = 0;
      FeedInPieces(bytes, pattern, [&](std::string_view piece) {
        pipeline.Feed(piece);
        if (!piece.empty()) ++pieces;
      });
      pipeline.Finish();
      EXPECT_EQ(std::accumulate(seen.begin(), seen.end(), std::string()), bytes);
      if (!beside) {
        // On the feeding thread the pieces go on as they are, without a copy.
        EXPECT_EQ(seen.size(), pieces);
        continue;
      }
      EXPECT_EQ(seen.size(), (bytes.size() + kBatch - 1) / kBatch);
      for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i].size(), kBatch) << i;
    }
  }
}

TEST(Blake2bPipeline, GivesTheOneShotDigestForAnyPieces) {
  constexpr std::size_t kBatch = kHashBatchBytes;
  // More batches than buffers, so that every buffer is used again.
  const std::size_t past_the_ring = kBatch * (kHashBatches + 1) + 4321;
  const Pattern patterns[] = {
      {"nothing", {1}, 0},
      {"tiny packets", {1, 3, 7, 2}, kBatch * 2 + kBatch / 2},
      {"exactly batch-sized", {kBatch}, kBatch * 3},
      {"one short of a batch, then across", {kBatch - 1, 2}, kBatch * 3 + 1},
      {"one piece spanning batches", {past_the_ring}, past_the_ring},
      {"receive-sized packets past the ring", {65536, 1000, 0}, past_the_ring},
  };
  for (const Pattern& pattern : patterns) {
    const std::string bytes = NoiseBytes(pattern.total);
    const std::string expected = OneShot(bytes);
    for (const bool beside : {true, false}) {
      SCOPED_TRACE(std::string(pattern.name) + (beside ? ", beside" : ", inline"));
      Blake2bPipeline hash(64, beside);
      FeedInPieces(bytes, pattern, [&](std::string_view piece) { hash.Feed(piece); });
      EXPECT_EQ(hash.Final(), expected);
    }
  }
}

TEST(BatchPipeline, FeedingWaitsWhileEveryBufferWaitsForTheConsumer) {
  constexpr std::size_t kBatch = 1024;
  constexpr std::size_t kBuffers = 3;
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::vector<std::size_t> sizes;
  BatchPipeline pipeline(
      [&](std::string_view batch) {
        gate.wait();
        sizes.push_back(batch.size());
      },
      kBatch, kBuffers, true);
  const std::string bytes = NoiseBytes(kBatch * (kBuffers + 2));
  // The consumer holds the first batch: the buffers fill, then feeding waits.
  auto feeding = std::async(std::launch::async, [&] { pipeline.Feed(bytes); });
  EXPECT_EQ(feeding.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  open.set_value();
  feeding.get();
  pipeline.Finish();
  EXPECT_EQ(sizes, std::vector<std::size_t>(kBuffers + 2, kBatch));
}

TEST(BatchPipeline, AConsumerThatRaisesStopsTheHashingNotTheFeeding) {
  constexpr std::size_t kBatch = 64;
  for (const bool beside : {true, false}) {
    SCOPED_TRACE(beside ? "beside" : "inline");
    int calls = 0;
    BatchPipeline pipeline(
        [&calls](std::string_view) {
          if (++calls == 2) throw std::runtime_error("hash failed");
        },
        kBatch, 2, beside);
    // Far more than the buffers hold: feeding must not wait for a dead
    // thread, nor raise to the receiving side.
    const std::string bytes = NoiseBytes(kBatch * 50);
    for (std::size_t at = 0; at < bytes.size(); at += 10) {
      EXPECT_NO_THROW(pipeline.Feed(std::string_view(bytes).substr(at, 10)));
    }
    EXPECT_THROW(
        {
          try {
            pipeline.Finish();
          } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "hash failed");
            throw;
          }
        },
        std::runtime_error);
    EXPECT_EQ(calls, 2);
  }
}

TEST(BatchPipeline, AFeederThatRaisesLeavesNoThreadBehind) {
  constexpr std::size_t kBatch = 256;
  const std::string bytes = NoiseBytes(kBatch * 10 + 7);
  for (const std::size_t raise_at : {std::size_t{0}, kBatch / 2, kBatch * 4, kBatch * 10}) {
    SCOPED_TRACE(raise_at);
    std::string seen;
    try {
      BatchPipeline pipeline(
          [&seen](std::string_view batch) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            seen.append(batch);
          },
          kBatch, 3, true);
      pipeline.Feed(std::string_view(bytes).substr(0, raise_at));
      throw std::runtime_error("disk full");
    } catch (const std::runtime_error&) {
    }
    // The thread has ended (a joinable thread would have ended the program)
    // after whole batches of what was fed, in order.
    EXPECT_EQ(seen.size() % kBatch, 0u);
    EXPECT_LE(seen.size(), raise_at);
    EXPECT_EQ(seen, bytes.substr(0, seen.size()));
  }
}

}  // namespace
}  // namespace tarnpro
