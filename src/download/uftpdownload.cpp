/*
 * Joins one transfer to its window. BitBtn1Click labels the view and hands the request to the
 * download component, which reports back through the observer events. Those events move the bar,
 * keep the completed flag and show or hide the window, while warnings and message processing go to
 * the view in the context's services.
 */
#include "download/uftpdownload.h"

#include "base/sleeper.h"
#include "base/support_log.h"
#include "download/download_request.h"
#include "download/progress_text.h"

namespace tarnpro {

// fACBrDownload is declared before the private members and so is built before them: it takes its
// transport from the parameter, not from context_, and must not call back yet.
Tfftpdownload::Tfftpdownload(const DownloadContext& context, std::unique_ptr<DownloadView> view,
                             const TransferRequest& request, NumberSeparators separators)
    : fACBrDownload(*context.services.http, *this),
      context_(context),
      view_(std::move(view)),
      request_(request),
      separators_(std::move(separators)) {}

void Tfftpdownload::BitBtn1Click(DeliveryJudge* judge) {
  current_file_name = FileNamePart(edurl());
  view_->SetFileName(current_file_name);
  fACBrDownload.StartDownload(request_, judge);
}

void Tfftpdownload::OnSecurityRefusal(const std::string& host, const std::string& message) {
  std::set<std::string>* told = context_.refused_hosts_told;
  // insert reports false for a host already in the set, which is then only logged. Without a set,
  // every refusal is shown.
  if (told != nullptr && !told->insert(host).second) {
    Log("channel refusal for ", host, " already shown in this run: ", message);
    return;
  }
  context_.services.view->SecureChannelRefused(message);
}

void Tfftpdownload::WaitBeforeResume(int milliseconds) {
  // With no sleeper the resume follows at once.
  if (Sleeper* sleeper = context_.services.sleeper) sleeper->Sleep(milliseconds);
}

void Tfftpdownload::fACBrDownloadBeforeDownload() { completed = false; }

void Tfftpdownload::fACBrDownloadAfterDownload() {
  completed = true;
  view_->Hide();
}

void Tfftpdownload::fACBrDownloadHookStatus(THookSocketReason reason,
                                            std::int64_t bytes_to_download,
                                            std::int64_t bytes_downloaded) {
  if (reason == THookSocketReason::HR_Connect) {
    view_->SetProgressPosition(0);
  } else if (reason == THookSocketReason::HR_ReadCount) {
    view_->SetProgressRange(bytes_to_download);
    view_->SetProgressPosition(bytes_downloaded);
  }
}

void Tfftpdownload::fACBrDownloadHookMonitor(std::int64_t bytes_to_download,
                                             std::int64_t bytes_downloaded, double average_speed,
                                             std::uint16_t, std::uint16_t, std::uint16_t sec) {
  view_->SetProgressPosition(bytes_downloaded);
  view_->SetConnectionInfo(
      ProgressText(separators_, bytes_downloaded, bytes_to_download, average_speed, sec));
  // Handles pending window messages during the transfer, so other handlers may run before this
  // call returns.
  context_.services.view->ProcessMessages();
  view_->Show();
}

}  // namespace tarnpro
