// The transfer component's redirects, resumes, ranges and limits against a
// scripted transport on a manual clock: exact tables that take no real time.
// The real-server cases are in download_resume_test and file_download_test.
#include "download/download_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "download/held_part.h"
#include "net/transfer_policy.h"
#include "support/byte_pattern.h"
#include "support/scripted_transport.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::BytePattern;
using test_support::HeaderValue;
using test_support::ManualClock;
using test_support::RangeAnswer;
using test_support::RangeStart;
using test_support::ReadFile;
using test_support::ScriptedAnswer;
using test_support::ScriptedTransport;
using test_support::TempDir;
using test_support::WriteFile;

constexpr int kMostRequests = 1 + kResumeTries + kMaxRedirects;

// What one transfer did, as its events and the script saw it.
struct TransferRun {
  bool delivered = false;
  std::string file;
  std::vector<HttpRequest> requests;
  std::vector<std::int64_t> progress;  // BytesDownloaded of each report
  int connects = 0;
  int befores = 0;
  int afters = 0;
  std::vector<int> waits;
  // Range start of each request, -1 without one.
  std::vector<std::int64_t> Ranges() const {
    std::vector<std::int64_t> starts;
    for (const auto& request : requests) starts.push_back(RangeStart(request).value_or(-1));
    return starts;
  }
};

// Records what one transfer told; the pause before a resume passes on the
// manual clock.
class RunRecorder final : public TransferObserver {
 public:
  RunRecorder(TransferRun& run, ManualClock& time) : run_(run), time_(time) {}
  void OnBeforeDownload() override { ++run_.befores; }
  void OnAfterDownload() override { ++run_.afters; }
  void OnHookStatus(THookSocketReason reason, std::int64_t, std::int64_t) override {
    if (reason == THookSocketReason::HR_Connect) ++run_.connects;
  }
  void OnHookMonitor(std::int64_t, std::int64_t done, double, std::uint16_t, std::uint16_t,
                     std::uint16_t) override {
    run_.progress.push_back(done);
  }
  void WaitBeforeResume(int ms) override {
    run_.waits.push_back(ms);
    time_.Advance(ms);
  }

 private:
  TransferRun& run_;
  ManualClock& time_;
};

TransferRun Transfer(const ScriptedTransport::Script& script, const TransferLimits& limits = {},
                     ManualClock* clock = nullptr, TransferBudget* budget = nullptr) {
  TempDir dir;
  ManualClock own_clock;
  ManualClock& time = clock != nullptr ? *clock : own_clock;
  ScriptedTransport http(script, &time);
  TransferRun run;
  RunRecorder recorder(run, time);
  TACBrDownload component(http, recorder, time);
  component.StartDownload({.url = "http://127.0.0.1:9/a.zip",
                           .folder = dir.path(),
                           .file_name = "arquivo.zip",
                           .limits = limits,
                           .budget = budget});
  run.delivered = FileExists(dir.file("arquivo.zip"));
  if (run.delivered) run.file = ReadFile(dir.file("arquivo.zip"));
  run.requests = http.requests();
  return run;
}

TEST(TransferBudget, ResumesAndRedirectsShareOneBudgetWhateverTheirOrder) {
  const std::string body = BytePattern(6000);
  const std::size_t part = 1000;  // bytes each answer sends before it is cut
  struct Case {
    const char* name;
    ScriptedTransport::Script script;
    bool delivered;
    std::vector<std::int64_t> ranges;  // Range start of each request, -1 for none
  };
  const std::vector<Case> cases = {
      {"cut five times, then whole",
       [&](const HttpRequest& r, int i) { return RangeAnswer(body, r, i < 5 ? part : 6000); },
       true,
       {-1, 1000, 2000, 3000, 4000, 5000}},
      {"cut six times: the sixth stays",
       [&](const HttpRequest& r, int) { return RangeAnswer(body, r, 900); },
       false,
       {-1, 900, 1800, 2700, 3600, 4500}},
      // The server that redirects every sixth request: the redirected
      // request keeps its range and the file is finished there.
      {"redirect every sixth request",
       [&](const HttpRequest& r, int i) {
         if (i % 6 == 5) return ScriptedAnswer::Redirect("/m" + std::to_string(i) + "/a.zip");
         return RangeAnswer(body, r, part);
       },
       true,
       {-1, 1000, 2000, 3000, 4000, 5000, 5000}},
      // Redirects first, then resumes: the same budget of each.
      {"five redirects, then five resumes",
       [&](const HttpRequest& r, int i) {
         if (i < kMaxRedirects) return ScriptedAnswer::Redirect("/r" + std::to_string(i));
         return RangeAnswer(body, r, i < kMaxRedirects + 5 ? part : 6000);
       },
       true,
       {-1, -1, -1, -1, -1, -1, 1000, 2000, 3000, 4000, 5000}},
      {"six redirects: the sixth is not followed",
       [&](const HttpRequest&, int i) {
         return ScriptedAnswer::Redirect("/r" + std::to_string(i));
       },
       false,
       {-1, -1, -1, -1, -1, -1}},
      // A server that ignores the range sends the file whole again.
      {"resumed request answered 200",
       [&](const HttpRequest& r, int i) {
         HttpRequest plain = r;
         plain.headers.clear();
         return RangeAnswer(body, plain, i == 0 ? part : 6000);
       },
       true,
       {-1, 1000}},
      {"resumed request answered by another file's range",
       [&](const HttpRequest& r, int i) {
         ScriptedAnswer answer = RangeAnswer(body, r, i == 0 ? part : 6000);
         if (i > 0) answer.head->content_range = "bytes 999-5999/6000";
         return answer;
       },
       false,
       {-1, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TransferRun run = Transfer(c.script);
    EXPECT_EQ(run.delivered, c.delivered);
    if (c.delivered) {
      EXPECT_TRUE(run.file == body);
    }
    EXPECT_EQ(run.Ranges(), c.ranges);
    EXPECT_LE(static_cast<int>(run.requests.size()), kMostRequests);
    EXPECT_EQ(run.afters, run.befores);
  }
}

// Two transfers of one job (a patch, then the archive after it) draw on one
// budget: what the first spends, the second lacks, and it keeps its first
// request whatever is left.
TEST(TransferBudget, ASharedBudgetCarriesOverToTheNextTransfer) {
  const std::string body = BytePattern(6000);
  const struct {
    int first_cuts;  // resumes the first transfer spends before it is whole
    int second_requests;
  } cases[] = {{0, 1 + kResumeTries}, {2, 1 + kResumeTries - 2}, {kResumeTries, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_cuts);
    TransferBudget budget;
    const TransferRun first =
        Transfer([&](const HttpRequest& r,
                     int i) { return RangeAnswer(body, r, i < c.first_cuts ? 500 : 6000); },
                 {}, nullptr, &budget);
    EXPECT_TRUE(first.delivered);
    EXPECT_EQ(budget.resumes, kResumeTries - c.first_cuts);
    const TransferRun second = Transfer(
        [&](const HttpRequest& r, int) { return RangeAnswer(body, r, 500); }, {}, nullptr, &budget);
    EXPECT_FALSE(second.delivered);
    EXPECT_EQ(static_cast<int>(second.requests.size()), c.second_requests);
    EXPECT_EQ(budget.resumes, 0);
  }
}

TEST(TransferBudget, ARedirectOnEveryResumedRequestCannotPassTheBudget) {
  // Every resumed request is sent elsewhere; each new address sends a little
  // more and is cut again. Without one budget each redirect would open a
  // fresh set of resumes.
  const std::string body = BytePattern(100000);
  for (const std::size_t part : {std::size_t{1}, std::size_t{1000}, std::size_t{9000}}) {
    SCOPED_TRACE(part);
    bool redirected = false;  // the latest answer was a redirect
    const TransferRun run = Transfer([&](const HttpRequest& r, int i) {
      redirected = RangeStart(r) && !redirected;
      if (redirected) return ScriptedAnswer::Redirect("/m" + std::to_string(i));
      return RangeAnswer(body, r, part);
    });
    EXPECT_FALSE(run.delivered);
    EXPECT_EQ(static_cast<int>(run.requests.size()), kMostRequests);
    // The bytes held are never asked for again.
    const std::vector<std::int64_t> ranges = run.Ranges();
    EXPECT_TRUE(std::is_sorted(ranges.begin(), ranges.end()));
    EXPECT_EQ(ranges.back(), static_cast<std::int64_t>(part) * kResumeTries);
    EXPECT_EQ(run.waits.size(), static_cast<std::size_t>(kResumeTries));
  }
}

TEST(TransferBudget, ARedirectOfAResumedRequestKeepsTheBytesHeld) {
  const std::string body = BytePattern(50000);
  const TransferRun run = Transfer([&](const HttpRequest& r, int i) {
    if (i == 1) return ScriptedAnswer::Redirect("http://127.0.0.1:9/mirror/a.zip");
    return RangeAnswer(body, r, i == 0 ? std::optional<std::size_t>(20000) : std::nullopt);
  });
  ASSERT_TRUE(run.delivered);
  EXPECT_TRUE(run.file == body);
  ASSERT_EQ(run.requests.size(), 3u);
  EXPECT_EQ(run.requests[2].url, "http://127.0.0.1:9/mirror/a.zip");
  for (const std::size_t i : {1u, 2u}) {
    EXPECT_EQ(HeaderValue(run.requests[i], "Range"), "bytes=20000-");
    EXPECT_EQ(HeaderValue(run.requests[i], "If-Range"), "\"e\"");
  }
  // The window counts on: one connect, one before/after pair, no step back.
  EXPECT_EQ(run.connects, 1);
  EXPECT_EQ(run.befores, 1);
  EXPECT_EQ(run.afters, 1);
  EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
  EXPECT_EQ(run.progress.back(), 50000);
  EXPECT_EQ(run.waits.size(), 1u);
}

TEST(TransferBudget, ARedirectOfAFreshRequestStartsTheFileAgainInsideTheFirst) {
  const std::string body = BytePattern(3000);
  const TransferRun run = Transfer([&](const HttpRequest& r, int i) {
    if (i == 0) return ScriptedAnswer::Redirect("/b.zip");
    return RangeAnswer(body, r);
  });
  ASSERT_TRUE(run.delivered);
  EXPECT_TRUE(run.file == body);  // the redirect's own body is not kept
  EXPECT_EQ(run.befores, 2);
  EXPECT_EQ(run.afters, 2);
  EXPECT_EQ(run.connects, 2);
}

TEST(TransferClockSeam, DeadlineAndRateAreReadOnTheInjectedClock) {
  const std::string body = BytePattern(20000);
  struct Case {
    const char* name;
    TransferLimits limits;
    int ms_per_piece;  // of the first answer; later ones arrive at once
    bool delivered;
    std::size_t requests;
    int elapsed_ms;  // on the manual clock at the end
  };
  const std::vector<Case> cases = {
      // 1000 bytes a second for 20 s against a 10 s deadline: cut at the
      // deadline and not resumed, since asking again cannot mend it.
      {"past the deadline", {10000, 0, 60000}, 1000, false, 1, 10000},
      // 1000 bytes a second under a minimum of 2000 over 5 s: cut once the
      // window has passed, then resumed after the pause and finished.
      {"under the minimum rate", {0, 2000, 5000}, 1000, true, 2, 5000 + kResumePauseMs},
      {"fast enough", {10000, 2000, 5000}, 100, true, 1, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    const auto start = clock.Now();
    const TransferRun run = Transfer(
        [&](const HttpRequest& r, int i) {
          ScriptedAnswer answer = RangeAnswer(body, r);
          answer.piece_bytes = 1000;
          answer.ms_per_piece = i == 0 ? c.ms_per_piece : 0;
          return answer;
        },
        c.limits, &clock);
    EXPECT_EQ(run.delivered, c.delivered);
    EXPECT_EQ(run.requests.size(), c.requests);
    EXPECT_EQ(clock.Now() - start, std::chrono::milliseconds(c.elapsed_ms));
    // No single wait may reach past the deadline.
    if (c.limits.deadline_ms > 0) {
      EXPECT_EQ(run.requests[0].timeout_ms, c.limits.deadline_ms);
    }
  }
}

// A part held from an earlier run came at no time of this one: the window's
// speed and the log's count only the bytes this run received, while the bar
// and the file count all of them.
TEST(TransferClockSeam, AfterAPartHeldTheSpeedIsThisRunsBytes) {
  const std::string body = BytePattern(10240);
  class Speeds final : public TransferObserver {
   public:
    void OnHookMonitor(std::int64_t, std::int64_t done, double speed, std::uint16_t, std::uint16_t,
                       std::uint16_t) override {
      last_done = done;
      last_speed = speed;
    }
    std::int64_t last_done = 0;
    double last_speed = 0;
  } speeds;
  TempDir dir;
  const std::string part = dir.file("arquivo.zip.part");
  WriteFile(part, body.substr(0, 6144));
  HttpResponseHead first;
  first.status = 200;
  first.etag = "\"e\"";
  first.content_length = static_cast<std::int64_t>(body.size());
  KeepValidators(part, first);
  OpenSupportLog(dir.file("TarnPro.log"));
  ManualClock clock;
  // The 4096 bytes left in four pieces a second apart: 3 s from the first.
  ScriptedTransport http(
      [&](const HttpRequest& r, int) {
        ScriptedAnswer answer = RangeAnswer(body, r);
        answer.piece_bytes = 1024;
        answer.ms_per_piece = 1000;
        return answer;
      },
      &clock);
  TACBrDownload component(http, speeds, clock);
  component.StartDownload({.url = "http://127.0.0.1:9/a.zip",
                           .folder = dir.path(),
                           .file_name = "arquivo.zip",
                           .keep_partial = true});
  CloseSupportLog();
  ASSERT_EQ(ReadFile(dir.file("arquivo.zip")), body);
  ASSERT_EQ(http.requests().size(), 1u);
  EXPECT_EQ(RangeStart(http.requests()[0]), 6144);
  EXPECT_EQ(speeds.last_done, 10240);
  EXPECT_DOUBLE_EQ(speeds.last_speed, 4.0 / 3.0);
  const std::string log = ReadFile(dir.file("TarnPro.log"));
  EXPECT_NE(log.find("status 206, 4096 bytes in 3000 ms (1 KB/s) after 6144 held, complete"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace tarnpro
