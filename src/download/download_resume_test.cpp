// A transfer cut short after some bytes goes on from where it stopped,
// against a real local server that cuts bodies and honours ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "base/fs_utf8.h"
#include "download/download_transfer.h"
#include "net/http_transport.h"

#include "support/byte_pattern.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace tarnpro {
namespace {

using test_support::BytePattern;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::TestHttpResponse;
using test_support::TestHttpServer;

// What one transfer did, as its events and the server saw it.
struct TransferRun {
  bool final_file = false;
  std::string delivered;
  std::vector<std::string> heads;  // request heads, in order
  std::vector<int> waits;
  int connects = 0;
  std::vector<std::int64_t> progress;  // BytesDownloaded of each report
  std::int64_t last_total = 0;         // BytesToDownload of the last report
};

// Records what one transfer told.
class RunRecorder final : public TransferObserver {
 public:
  RunRecorder(TransferRun& run, bool real_waits) : run_(run), real_waits_(real_waits) {}
  void OnHookStatus(THookSocketReason reason, std::int64_t, std::int64_t) override {
    if (reason == THookSocketReason::HR_Connect) ++run_.connects;
  }
  void OnHookMonitor(std::int64_t total, std::int64_t done, double, std::uint16_t, std::uint16_t,
                     std::uint16_t) override {
    run_.progress.push_back(done);
    run_.last_total = total;
  }
  void WaitBeforeResume(int ms) override {
    run_.waits.push_back(ms);
    if (real_waits_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

 private:
  TransferRun& run_;
  bool real_waits_;
};

// Waits are recorded; with real_waits they are also waited.
TransferRun Transfer(TestHttpServer& server, const std::string& path, int timeout_ms = 90000,
                     bool real_waits = false) {
  TempDir dir;
  const std::unique_ptr<HttpTransport> http = MakeSystemHttpTransport();
  TransferRun run;
  RunRecorder recorder(run, real_waits);
  TACBrDownload component(*http, recorder);
  component.StartDownload({.url = server.Url(path),
                           .folder = dir.path(),
                           .file_name = "arquivo.zip",
                           .timeout_ms = timeout_ms});
  run.final_file = FileExists(dir.file("arquivo.zip"));
  if (run.final_file) run.delivered = ReadFile(dir.file("arquivo.zip"));
  run.heads = server.request_heads();
  return run;
}

bool HasLine(const std::string& head, const std::string& line) {
  return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(DownloadResume, GoesOnFromTheBytesHeldWithTheFirstAnswersValidator) {
  const std::string body = BytePattern(500000);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string if_range;  // expected If-Range line ("" for none)
  };
  const std::vector<Case> cases = {
      {"etag",
       {{"ETag", "\"v1\""}, {"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}},
       "If-Range: \"v1\""},
      {"date only",
       {{"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}},
       "If-Range: Tue, 01 Dec 2026 10:00:00 GMT"},
      {"weak etag",
       {{"ETag", "W/\"v1\""}, {"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}},
       "If-Range: Tue, 01 Dec 2026 10:00:00 GMT"},
      {"no validator", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    TestHttpResponse response = TestHttpResponse::Ok(body);
    response.headers = c.headers;
    response.ranges = true;
    response.cut_sequence = {200000, 150000};
    server.Route("/a.zip", response);
    const TransferRun run = Transfer(server, "/a.zip");
    ASSERT_TRUE(run.final_file);
    EXPECT_TRUE(run.delivered == body);
    ASSERT_EQ(run.heads.size(), 3u);
    EXPECT_EQ(run.heads[0].find("Range:"), std::string::npos);
    EXPECT_TRUE(HasLine(run.heads[1], "Range: bytes=200000-")) << run.heads[1];
    EXPECT_TRUE(HasLine(run.heads[2], "Range: bytes=350000-")) << run.heads[2];
    for (const auto& head : {run.heads[1], run.heads[2]}) {
      if (c.if_range.empty()) {
        EXPECT_EQ(head.find("If-Range"), std::string::npos) << head;
      } else {
        EXPECT_TRUE(HasLine(head, c.if_range)) << head;
      }
    }
    EXPECT_EQ(run.waits, (std::vector<int>{kResumePauseMs, kResumePauseMs}));
    // The window counts on from the bytes held: one connect, no step back.
    EXPECT_EQ(run.connects, 1);
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_EQ(run.progress.back(), 500000);
    EXPECT_EQ(run.last_total, 500000);
  }
}

TEST(DownloadResume, AnswersToTheRangeDecideWhatHappens) {
  const std::string body = BytePattern(300000);
  struct Case {
    const char* name;
    bool ranges;
    std::int64_t range_error;
    bool delivered;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      // A server without ranges sends the whole file again: it starts over.
      {"200 starts again", false, 0, true, 2},
      // A range that does not continue the file is refused at once.
      {"206 from too early", true, -1000, false, 2},
      {"206 from too late", true, 1000, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    TestHttpResponse response = TestHttpResponse::Ok(body);
    response.headers = {{"ETag", "\"x\""}};
    response.ranges = c.ranges;
    response.range_error = c.range_error;
    response.cut_sequence = {100000};
    server.Route("/a.zip", response);
    const TransferRun run = Transfer(server, "/a.zip");
    EXPECT_EQ(run.final_file, c.delivered);
    if (c.delivered) {
      EXPECT_TRUE(run.delivered == body);
    }
    EXPECT_EQ(run.heads.size(), c.requests);
  }
}

TEST(DownloadResume, GivesUpAfterFiveTriesAndNeverResumesWithoutBytes) {
  const std::string body = BytePattern(100000);
  {
    TestHttpServer server;
    TestHttpResponse response = TestHttpResponse::Ok(body);
    response.ranges = true;
    response.cut_sequence = {1000, 1000, 1000, 1000, 1000, 1000, 1000};
    server.Route("/a.zip", response);
    const TransferRun run = Transfer(server, "/a.zip");
    EXPECT_FALSE(run.final_file);
    EXPECT_EQ(run.heads.size(), 1u + kResumeTries);
    EXPECT_EQ(run.waits.size(), static_cast<std::size_t>(kResumeTries));
  }
  {
    // Cut before any byte arrived: as before, one request and no file.
    TestHttpServer server;
    TestHttpResponse response = TestHttpResponse::Ok(body);
    response.ranges = true;
    response.cut_sequence = {0};
    server.Route("/a.zip", response);
    const TransferRun run = Transfer(server, "/a.zip");
    EXPECT_FALSE(run.final_file);
    EXPECT_EQ(run.heads.size(), 1u);
    EXPECT_TRUE(run.waits.empty());
  }
  {
    // An error status is no transfer to resume.
    TestHttpServer server;
    TestHttpResponse response = TestHttpResponse::Status(404, body);
    response.cut_sequence = {1000};
    server.Route("/a.zip", response);
    const TransferRun run = Transfer(server, "/a.zip");
    EXPECT_EQ(run.heads.size(), 1u);
  }
}

TEST(DownloadResume, AStallAfterSomeBytesIsResumedLikeACut) {
  const std::string body = BytePattern(200000);
  TestHttpServer server;
  TestHttpResponse response = TestHttpResponse::Ok(body);
  response.headers = {{"ETag", "\"s\""}};
  response.ranges = true;
  response.cut_sequence = {50000};
  // The server serves one connection at a time: it is free again when the
  // real pause before the next try has passed.
  response.stall_at_cut_ms = 1500;
  server.Route("/a.zip", response);
  const TransferRun run = Transfer(server, "/a.zip", 1000, true);
  ASSERT_TRUE(run.final_file);
  EXPECT_TRUE(run.delivered == body);
  ASSERT_EQ(run.heads.size(), 2u);
  EXPECT_TRUE(HasLine(run.heads[1], "Range: bytes=50000-")) << run.heads[1];
}

TEST(DownloadResume, AChunkedBodyCutShortIsResumedToTheRangesTotal) {
#ifdef _WIN32
  // WinHTTP under Wine ends a chunked body without its last chunk quietly,
  // so the transfer sees no cut to resume (the signature check still refuses
  // the short file).
  GTEST_SKIP() << "no cut reported for chunked bodies here";
#endif
  const std::string body = BytePattern(120000);
  TestHttpServer server;
  TestHttpResponse response =
      TestHttpResponse::Status(200, body, TestHttpResponse::Framing::kChunked);
  response.headers = {{"ETag", "\"c\""}};
  response.ranges = true;
  response.cut_sequence = {30000};
  server.Route("/a.zip", response);
  const TransferRun run = Transfer(server, "/a.zip");
  ASSERT_TRUE(run.final_file);
  EXPECT_TRUE(run.delivered == body);
  EXPECT_EQ(run.heads.size(), 2u);
}

}  // namespace
}  // namespace tarnpro
