// The digest hashed beside a real transfer is the digest of the file it
// delivers, also when the body is resumed or starts over across batches,
// and a transfer that raises leaves neither a thread nor a final file.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "base/fs_utf8.h"
#include "download/delivery_digest.h"
#include "download/download_transfer.h"
#include "net/http_transport.h"
#include "signature/crypto.h"
#include "signature/hash_pipeline.h"

#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "support/test_http_server.h"

namespace tarnpro {
namespace {

using test_support::NoiseBytes;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::TestHttpResponse;
using test_support::TestHttpServer;

// Hashes the body through a digest and keeps what it gave at the delivery.
class DigestJudge final : public DeliveryJudge {
 public:
  void OnDeliveryStart() override { digest.Start(); }
  void OnDeliveryData(std::string_view bytes) override { digest.Feed(bytes); }
  bool AcceptDelivery(const std::string&) override {
    accepted = true;
    at_delivery = digest.Final();
    return true;
  }
  DeliveryDigest digest;
  std::optional<std::string> at_delivery;
  bool accepted = false;
};

// The window's progress handler fails after batches have been handed over.
class FailingWindow final : public TransferObserver {
 public:
  void OnHookMonitor(std::int64_t, std::int64_t done, double, std::uint16_t, std::uint16_t,
                     std::uint16_t) override {
    if (done > static_cast<std::int64_t>(kHashBatchBytes * 3 / 2)) {
      throw std::runtime_error("view gone");
    }
  }
};

class Unobserved final : public TransferObserver {};

class DeliveryDigestTest : public ::testing::Test {
 protected:
  TransferRequest Request(const std::string& url) const {
    return {.url = url, .folder = dir_.path(), .file_name = "pacote.zip"};
  }
  std::string FinalPath() const { return dir_.file("pacote.zip"); }

  TestHttpServer server_;
  TempDir dir_;
  std::unique_ptr<HttpTransport> http_ = MakeSystemHttpTransport();
  Unobserved silent_;
  TACBrDownload transfer_{*http_, silent_};
};

TEST_F(DeliveryDigestTest, IsTheDigestOfTheDeliveredFileHoweverTheBodyArrives) {
  const std::string body = NoiseBytes(kHashBatchBytes * 2 + 12345);
  // Cuts a few bytes either side of a batch's end.
  const std::vector<std::size_t> cuts = {kHashBatchBytes - 5, kHashBatchBytes + 9};
  struct Case {
    const char* name;
    std::vector<std::size_t> cut_sequence;
    bool ranges;
    bool redirected;
  };
  const Case cases[] = {
      {"whole", {}, false, false},
      {"resumed where it was cut", cuts, true, false},
      {"sent again from the start after each cut", cuts, false, false},
      {"redirected, then resumed", cuts, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    TestHttpResponse response = TestHttpResponse::Ok(body);
    response.cut_sequence = c.cut_sequence;
    response.ranges = c.ranges;
    server.Route("/pacote.zip", response);
    server.Route("/moved.zip", TestHttpResponse::Redirect("/pacote.zip"));
    DeleteFileIfPresent(FinalPath());

    DigestJudge judge;
    transfer_.StartDownload(Request(server.Url(c.redirected ? "/moved.zip" : "/pacote.zip")),
                            &judge);
    ASSERT_TRUE(FileExists(FinalPath()));
    EXPECT_TRUE(ReadFile(FinalPath()) == body);
    ASSERT_TRUE(judge.at_delivery.has_value());
    EXPECT_TRUE(*judge.at_delivery == Blake2b512OfFile(FinalPath()));
  }
}

TEST_F(DeliveryDigestTest, NoBodyNoDigest) {
  server_.Route("/pacote.zip", TestHttpResponse::Status(404, "missing"));
  DigestJudge judge;
  transfer_.StartDownload(Request(server_.Url("/pacote.zip")), &judge);
  EXPECT_FALSE(judge.accepted);
  EXPECT_FALSE(judge.digest.Final().has_value());
  EXPECT_FALSE(FileExists(FinalPath()));
}

TEST_F(DeliveryDigestTest, AReceiverThatRaisesMidBodyLeavesNoThreadAndNoFinalFile) {
  server_.Route("/pacote.zip", TestHttpResponse::Ok(NoiseBytes(kHashBatchBytes * 3)));
  FailingWindow window;
  TACBrDownload transfer(*http_, window);
  bool accepted = false;
  {
    DigestJudge judge;
    EXPECT_THROW(transfer.StartDownload(Request(server_.Url("/pacote.zip")), &judge),
                 std::runtime_error);
    accepted = judge.accepted;
  }  // a thread left joinable here would end the program
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(FileExists(FinalPath()));
}

}  // namespace
}  // namespace tarnpro
