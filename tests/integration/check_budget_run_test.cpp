// Whole start-ups against a server that accepts and then never answers, or
// drips: the update check and each dependency file end within
// TEMPOVERIFICACAO, however many attempts and files there are.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "published_server.h"

namespace tarnpro {
namespace {

using test_support::TestHttpResponse;

// How the server holds the request: silence before the head, or a byte
// every 400 ms of the body (the head at once) or of the head itself.
enum class Stall { kSilence, kDripBody, kDripHead };

struct StallCase {
  const char* name;
  const char* path;  // below /downloads/
  Stall stall;
  // A dependency file missing from the folder, fetched before the check.
  const char* missing = nullptr;
  // The update check ends as a manifest not arrived (the box, nothing started).
  bool cannot_check = true;
  const char* log_line = "manifest: TEMPOVERIFICACAO of 5000 ms spent";
};

// A stall of 6.5 s holds the server's one connection past the budget, so
// later requests are answered again (the server serves one at a time).
constexpr int kStallMs = 6500;

const StallCase kCases[] = {
    {"ManifestNeverAnswers", "tarnpro/versao.txt", Stall::kSilence},
    {"ManifestDrips", "tarnpro/versao.txt", Stall::kDripBody},
    // Each byte of the head restarts the client's own wait for it.
    {"ManifestHeadDrips", "tarnpro/versao.txt", Stall::kDripHead},
    {"ReleaseFileNeverAnswers", "tarnpro/release.txt", Stall::kSilence, nullptr, true,
     "manifest: TEMPOVERIFICACAO of 5000 ms spent while the release file was fetched"},
    {"ReleaseSignatureDrips", "tarnpro/release.txt.minisig", Stall::kDripBody, nullptr, true,
     "manifest: TEMPOVERIFICACAO of 5000 ms spent while the release file was fetched"},
    {"ReleaseFileHeadDrips", "tarnpro/release.txt", Stall::kDripHead, nullptr, true,
     "manifest: TEMPOVERIFICACAO of 5000 ms spent while the release file was fetched"},
    // The file is given up on and the update check that follows goes on.
    {"DependencyNeverAnswers", "sqlite/win64/sqlite3.def", Stall::kSilence, "sqlite3.def", false,
     "dependency sqlite3.def: still missing"},
    {"DependencyHeadDrips", "sqlite/win64/sqlite3.def", Stall::kDripHead, "sqlite3.def", false,
     "dependency sqlite3.def: still missing"},
};

class StalledServer : public test_support::PublishedServer,
                      public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledServer, EndsWithinTheCheckBudget) {
  const StallCase& c = GetParam();
  PublishAll();
  TestHttpResponse stall = TestHttpResponse::Ok(std::string(64 * 1024, 'x'));
  if (c.stall != Stall::kSilence) {
    stall.drip_bytes = 1;
    stall.drip_interval_ms = 400;
    stall.drip_head = c.stall == Stall::kDripHead;
    // A head that alone outlasts every bound below.
    if (stall.drip_head) stall.headers.emplace_back("X-Filler", std::string(100, 'x'));
  } else {
    stall.stall_before_head_ms = kStallMs;
  }
  server_.Route(std::string("/downloads/") + c.path, stall);
  if (c.missing) DeleteFileIfPresent(base_ + c.missing);
  // Without the budget five attempts of TEMPOESPERA (10 s) each would run.
  WriteSettings("TEMPOVERIFICACAO=5000\r\n");

  const auto start = std::chrono::steady_clock::now();
  RunLauncher();
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const std::string log = SupportLog();
  EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
  EXPECT_EQ(ShowedCannotCheck(), c.cannot_check) << log;
  EXPECT_EQ(starter_.started.empty(), c.cannot_check);
  EXPECT_EQ(Installed("TarnPDV"), c.cannot_check ? "1.1.0.50" : "1.1.0.58");
  // One budget for the check (and one for the dependency file), plus what
  // answers at once: never the attempts' 50 s.
  EXPECT_LT(seconds, c.missing ? 25.0 : 15.0) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, StalledServer, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace tarnpro
