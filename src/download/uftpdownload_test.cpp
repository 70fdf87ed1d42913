#include "download/uftpdownload.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "net/http_transport.h"
#include "support/scripted_view.h"
#include "support/test_socket.h"

namespace tarnpro {
namespace {

using test_support::ScriptedView;

class DownloadWindowTest : public ::testing::Test {
 protected:
  DownloadWindowTest() {
    services_.view = &view_;
    services_.http = http_.get();
  }

  // The calls made on the window under test, oldest first; at() throws if no window view was
  // created.
  const std::vector<std::string>& events() { return view_.download_windows.at(0)->events; }

  ScriptedView view_;
  std::unique_ptr<HttpTransport> http_ = MakeSystemHttpTransport();
  DownloadServices services_;
  DownloadSettings settings_;
  DownloadContext context_{.services = services_, .settings = settings_};
  // Nothing listens there: the transfer ends without an answer.
  TransferRequest request_{
      .url = "http://127.0.0.1:" + std::to_string(test_support::UnusedLoopbackPort()) +
             "/downloads/firebird/win64/gbak.exe",
      .folder = "/nonexistent-folder/",
      .file_name = "gbak.exe"};
  Tfftpdownload window_{context_, view_.CreateDownloadView(), request_, NumberSeparators{".", ","}};
};

TEST_F(DownloadWindowTest, StartsHiddenWithItsRequestsFields) {
  EXPECT_FALSE(view_.download_windows.at(0)->shown);
  EXPECT_FALSE(window_.completed);
  EXPECT_EQ(window_.edurl(), request_.url);
  EXPECT_EQ(window_.edArq(), "gbak.exe");
  EXPECT_EQ(window_.edfile(), "/nonexistent-folder/");
}

TEST_F(DownloadWindowTest, StatusMovesTheBarOnConnectAndTransferStartOnly) {
  for (const auto reason : {THookSocketReason::HR_SocketClose, THookSocketReason::HR_Error,
                            THookSocketReason::HR_ResolvingBegin}) {
    window_.fACBrDownloadHookStatus(reason, 100, 50);
  }
  // None of the three other reasons may touch the view.
  EXPECT_TRUE(events().empty());
  // The sizes 7 and 3 are ignored on connect: the position goes to 0 and no range is set.
  window_.fACBrDownloadHookStatus(THookSocketReason::HR_Connect, 7, 3);
  // 3 << 31 is 6442450944, which does not fit 32 bits, so a narrowed size would show up here.
  window_.fACBrDownloadHookStatus(THookSocketReason::HR_ReadCount, std::int64_t{3} << 31, 0);
  EXPECT_EQ(events(), (std::vector<std::string>{"pos:0", "range:6442450944", "pos:0"}));
  EXPECT_EQ(static_cast<int>(THookSocketReason::HR_Connect), 5);
  EXPECT_EQ(static_cast<int>(THookSocketReason::HR_ReadCount), 10);
}

TEST_F(DownloadWindowTest, ProgressReportUpdatesPumpsAndShows) {
  // Sizes are divided by 1024: 1536000 gives 1.500 and 5120000 gives 5.000. The speed is already
  // in KB/s and is printed as 300,00.
  window_.fACBrDownloadHookMonitor(5120000, 1536000, 300, 0, 0, 11);
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                "pos:1536000", "info:1.500 / 5.000 KB  -  300,00 KB/s  -  00:00:11", "show"}));
  // Message processing goes to the main view, so it appears in that view's log and not among the
  // window's events.
  EXPECT_EQ(view_.log.back(), "pump");
  EXPECT_TRUE(view_.download_windows.at(0)->shown);
}

TEST_F(DownloadWindowTest, CompletedFlagFollowsBeforeAndAfter) {
  // Called before its counterpart, because the flag starts false and only this order shows both
  // changes.
  window_.fACBrDownloadAfterDownload();
  EXPECT_TRUE(window_.completed);
  EXPECT_EQ(events(), std::vector<std::string>{"hide"});
  window_.fACBrDownloadBeforeDownload();
  EXPECT_FALSE(window_.completed);
}

// The transfer runs the window's request: its partial file is the request's
// folder and name, which cannot be made there.
TEST_F(DownloadWindowTest, StartLabelsTheFileAndRunsTheRequest) {
  // Stays empty if nothing is thrown, and the search below then fails.
  std::string error;
  try {
    window_.BitBtn1Click(nullptr);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("/nonexistent-folder/gbak.exe.part"), std::string::npos) << error;
  EXPECT_EQ(window_.current_file_name, "gbak.exe");
  // BitBtn1Click passes the bare name; the word before it is added on the view's side. Being
  // first, the label precedes anything the transfer reports.
  EXPECT_EQ(events().at(0), "file:Baixando gbak.exe");
}

TEST_F(DownloadWindowTest, ARefusedChannelIsToldInAWarning) {
  window_.OnSecurityRefusal("h", "Conexão segura com h recusada: certificado expirado");
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, "Conexão segura com h recusada: certificado expirado");
  EXPECT_EQ(view_.boxes[0].caption, "Conexão recusada");
  EXPECT_EQ(view_.boxes[0].style, kStyleWarningOk);
}

// Each host's refusal is shown once in a run, however often it is met.
TEST_F(DownloadWindowTest, ARefusedChannelIsToldOncePerHost) {
  std::set<std::string> told = {"antes"};
  // The window refers to context_ and does not copy it, so a set attached after construction still
  // takes effect.
  context_.refused_hosts_told = &told;
  // The first h and the g are new and give a box each; both later h and the preset "antes" are
  // found in the set.
  for (const char* host : {"h", "h", "g", "antes", "h"}) {
    window_.OnSecurityRefusal(host, std::string("recusada ") + host);
  }
  ASSERT_EQ(view_.boxes.size(), 2u);
  EXPECT_EQ(view_.boxes[0].text, "recusada h");
  EXPECT_EQ(view_.boxes[1].text, "recusada g");
  EXPECT_EQ(told, (std::set<std::string>{"antes", "g", "h"}));
}

}  // namespace
}  // namespace tarnpro
