// The digest hashed beside a real transfer is the digest of the file it
// delivers, also when the body is resumed or starts over across batches,
// and a transfer that raises leaves neither a thread nor a final file.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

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

using testing::NoiseBytes;
using testing::ReadFile;
using testing::TempDir;
using testing::TestHttpResponse;
using testing::TestHttpServer;

class DeliveryDigestTest : public ::testing::Test {
 protected:
  DeliveryDigestTest() {
    transfer_.DownloadDest = dir_.path();
    transfer_.DownloadNomeArq = "pacote.zip";
  }
  std::string FinalPath() const { return dir_.file("pacote.zip"); }

  TestHttpServer server_;
  TempDir dir_;
  std::unique_ptr<HttpTransport> http_ = MakeSystemHttpTransport();
  TACBrDownload transfer_{*http_};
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
    transfer_.DownloadUrl = server.Url(c.redirected ? "/moved.zip" : "/pacote.zip");
    DeleteFileIfPresent(FinalPath());

    DeliveryDigest digest(transfer_);
    std::optional<std::string> at_delivery;
    transfer_.AcceptDelivery = [&](const std::string&) {
      at_delivery = digest.Final();
      return true;
    };
    transfer_.StartDownload();
    ASSERT_TRUE(FileExists(FinalPath()));
    EXPECT_TRUE(ReadFile(FinalPath()) == body);
    ASSERT_TRUE(at_delivery.has_value());
    EXPECT_TRUE(*at_delivery == Blake2b512OfFile(FinalPath()));
  }
}

TEST_F(DeliveryDigestTest, NoBodyNoDigest) {
  server_.Route("/pacote.zip", TestHttpResponse::Status(404, "missing"));
  transfer_.DownloadUrl = server_.Url("/pacote.zip");
  DeliveryDigest digest(transfer_);
  transfer_.StartDownload();
  EXPECT_FALSE(digest.Final().has_value());
  EXPECT_FALSE(FileExists(FinalPath()));
}

TEST_F(DeliveryDigestTest, AReceiverThatRaisesMidBodyLeavesNoThreadAndNoFinalFile) {
  server_.Route("/pacote.zip", TestHttpResponse::Ok(NoiseBytes(kHashBatchBytes * 3)));
  transfer_.DownloadUrl = server_.Url("/pacote.zip");
  bool accepted = false;
  {
    DeliveryDigest digest(transfer_);
    transfer_.AcceptDelivery = [&accepted](const std::string&) { return accepted = true; };
    // The window's progress handler fails after batches have been handed over.
    transfer_.OnHookMonitor = [](std::int64_t, std::int64_t done, double, std::uint16_t,
                                 std::uint16_t, std::uint16_t) {
      if (done > static_cast<std::int64_t>(kHashBatchBytes * 3 / 2)) {
        throw std::runtime_error("view gone");
      }
    };
    EXPECT_THROW(transfer_.StartDownload(), std::runtime_error);
  }  // a thread left joinable here would end the program
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(FileExists(FinalPath()));
}

}  // namespace
}  // namespace tarnpro
