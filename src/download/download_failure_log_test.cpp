// What the support log says of a request that got no answer, against the
// platform's real HTTP client (WinHTTP under Wine, libcurl on the host).
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "download/download_transfer.h"
#include "net/http_transport.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_socket.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::TestHttpResponse;
using test_support::TestHttpServer;

class Silent final : public TransferObserver {};

// A refused connection, a name that does not resolve and a wait that ran
// out each say so, with the time the request really took.
TEST(DownloadFailureLog, EachRequestWithoutAnswerSaysWhyAndHowLong) {
  TestHttpServer server;
  TestHttpResponse stalled = TestHttpResponse::Ok("late");
  stalled.stall_before_head_ms = 8000;
  server.Route("/parado.zip", stalled);
  const struct {
    const char* label;
    std::string url;
    const char* said;
    long at_least_ms;
  } cases[] = {
      {"refused",
       "http://127.0.0.1:" + std::to_string(test_support::UnusedLoopbackPort()) + "/a.zip",
       "connection refused", 0},
      {"name", "http://nao-existe.invalid/a.zip", "name not resolved", 0},
      {"wait", server.Url("/parado.zip"), "no answer in time", 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    OpenSupportLog(dir.file("TarnPro.log"));
    const std::unique_ptr<HttpTransport> http = MakeSystemHttpTransport();
    Silent observer;
    TACBrDownload component(*http, observer);
    component.StartDownload(
        {.url = c.url, .folder = dir.path(), .file_name = "a.zip", .timeout_ms = 1000});
    CloseSupportLog();
    const std::string log = ReadFile(dir.file("TarnPro.log"));
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(log, found, std::regex(": no response after (\\d+) ms: ([^\\r\\n]*)")))
        << log;
    EXPECT_GE(std::stol(found[1].str()), c.at_least_ms) << log;
    EXPECT_LT(std::stol(found[1].str()), 8000) << log;
    EXPECT_EQ(found[2].str().rfind(c.said, 0), 0u) << found[2].str();
    EXPECT_EQ(log.find("status 0, 0 bytes"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace tarnpro
