#include "download/uftpdownload.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/launcher_settings.h"
#include "net/http_transport.h"
#include "support/scripted_view.h"
#include "support/test_socket.h"

namespace tarnpro {
namespace {

using testing::ScriptedView;

class DownloadWindowTest : public ::testing::Test {
 protected:
  DownloadWindowTest()
      : window_(view_, view_.CreateDownloadView(), *http_, settings_, NumberSeparators{".", ","}) {}

  const std::vector<std::string>& events() { return view_.download_windows.at(0)->events; }

  ScriptedView view_;
  std::unique_ptr<HttpTransport> http_ = MakeSystemHttpTransport();
  LauncherSettings settings_;
  Tfftpdownload window_;
};

TEST_F(DownloadWindowTest, StartsHiddenWithItsDesignTexts) {
  EXPECT_FALSE(view_.download_windows.at(0)->shown);
  EXPECT_FALSE(window_.completed);
  EXPECT_EQ(window_.edurl, "edurl");
  EXPECT_EQ(window_.edArq, "edArq");
  EXPECT_EQ(window_.edfile, "edfile");
}

TEST_F(DownloadWindowTest, StatusMovesTheBarOnConnectAndTransferStartOnly) {
  for (const auto reason : {THookSocketReason::HR_SocketClose, THookSocketReason::HR_Error,
                            THookSocketReason::HR_ResolvingBegin}) {
    window_.fACBrDownloadHookStatus(reason, 100, 50);
  }
  EXPECT_TRUE(events().empty());
  window_.fACBrDownloadHookStatus(THookSocketReason::HR_Connect, 7, 3);
  window_.fACBrDownloadHookStatus(THookSocketReason::HR_ReadCount, std::int64_t{3} << 31, 0);
  EXPECT_EQ(events(), (std::vector<std::string>{"pos:0", "range:6442450944", "pos:0"}));
  EXPECT_EQ(static_cast<int>(THookSocketReason::HR_Connect), 5);
  EXPECT_EQ(static_cast<int>(THookSocketReason::HR_ReadCount), 10);
}

TEST_F(DownloadWindowTest, ProgressReportUpdatesPumpsAndShows) {
  window_.fACBrDownloadHookMonitor(5120000, 1536000, 300, 0, 0, 11);
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                "pos:1536000", "info:1.500 / 5.000 KB  -  300,00 KB/s  -  00:00:11", "show"}));
  EXPECT_EQ(view_.log.back(), "pump");
  EXPECT_TRUE(view_.download_windows.at(0)->shown);
}

TEST_F(DownloadWindowTest, CompletedFlagFollowsBeforeAndAfter) {
  window_.fACBrDownloadAfterDownload();
  EXPECT_TRUE(window_.completed);
  EXPECT_EQ(events(), std::vector<std::string>{"hide"});
  window_.fACBrDownloadBeforeDownload();
  EXPECT_FALSE(window_.completed);
}

TEST_F(DownloadWindowTest, StartLabelsTheFileAndPassesTheFields) {
  // Nothing listens there: the transfer ends without an answer.
  window_.edurl = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort()) +
                  "/downloads/firebird/win64/gbak.exe";
  window_.edArq = "gbak.exe";
  window_.edfile = "/nonexistent-folder/";
  EXPECT_THROW(window_.BitBtn1Click(nullptr), std::exception);
  EXPECT_EQ(window_.current_file_name, "gbak.exe");
  EXPECT_EQ(events().at(0), "file:Baixando gbak.exe");
  EXPECT_EQ(window_.fACBrDownload.DownloadUrl, window_.edurl);
  EXPECT_EQ(window_.fACBrDownload.DownloadNomeArq, "gbak.exe");
  EXPECT_EQ(window_.fACBrDownload.DownloadDest, "/nonexistent-folder/");
  EXPECT_EQ(window_.fACBrDownload.TimeoutMs, settings_.http_timeout_ms);
}

TEST_F(DownloadWindowTest, ARefusedChannelIsToldInAWarning) {
  window_.fACBrDownload.OnSecurityRefusal("h",
                                          "Conexão segura com h recusada: certificado expirado");
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, "Conexão segura com h recusada: certificado expirado");
  EXPECT_EQ(view_.boxes[0].caption, "Conexão recusada");
  EXPECT_EQ(view_.boxes[0].style, kStyleWarningOk);
}

// Each host's refusal is shown once in a run, however often it is met.
TEST_F(DownloadWindowTest, ARefusedChannelIsToldOncePerHost) {
  std::set<std::string> told = {"antes"};
  window_.refused_hosts_told = &told;
  for (const char* host : {"h", "h", "g", "antes", "h"}) {
    window_.fACBrDownload.OnSecurityRefusal(host, std::string("recusada ") + host);
  }
  ASSERT_EQ(view_.boxes.size(), 2u);
  EXPECT_EQ(view_.boxes[0].text, "recusada h");
  EXPECT_EQ(view_.boxes[1].text, "recusada g");
  EXPECT_EQ(told, (std::set<std::string>{"antes", "g", "h"}));
}

}  // namespace
}  // namespace tarnpro
