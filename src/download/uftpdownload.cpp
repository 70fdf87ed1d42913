#include "download/uftpdownload.h"

#include "base/message_box.h"
#include "base/support_log.h"
#include "base/views.h"
#include "config/launcher_settings.h"
#include "download/file_download.h"
#include "download/progress_text.h"
#include "net/proxy_setting.h"
#include "net/secure_channel.h"

namespace tarnpro {

Tfftpdownload::Tfftpdownload(LauncherView& application, std::unique_ptr<DownloadView> view,
                             HttpTransport& http, const DownloadSettings& settings,
                             NumberSeparators separators)
    : fACBrDownload(http),
      application_(application),
      view_(std::move(view)),
      separators_(std::move(separators)) {
  fACBrDownload.TimeoutMs = settings.http_timeout_ms;
  fACBrDownload.MaxBytes = settings.max_download_bytes;
  fACBrDownload.Limits = FileTransferLimits(settings);
  fACBrDownload.Proxy = ProxyFromSetting(settings.proxy);
  fACBrDownload.OnSecurityRefusal = [this](const std::string& host, const std::string& message) {
    // The manifest is asked for five times; its user needs to read it once.
    if (refused_hosts_told != nullptr && !refused_hosts_told->insert(host).second) {
      Log("channel refusal for ", host, " already shown in this run: ", message);
      return;
    }
    WarningMessage(application_, message, kSecureChannelCaption);
  };
  fACBrDownload.OnBeforeDownload = [this] { fACBrDownloadBeforeDownload(); };
  fACBrDownload.OnAfterDownload = [this] { fACBrDownloadAfterDownload(); };
  fACBrDownload.OnHookStatus = [this](THookSocketReason reason, std::int64_t to_download,
                                      std::int64_t downloaded) {
    fACBrDownloadHookStatus(reason, to_download, downloaded);
  };
  fACBrDownload.OnHookMonitor = [this](std::int64_t to_download, std::int64_t downloaded,
                                       double speed, std::uint16_t hour, std::uint16_t min,
                                       std::uint16_t sec) {
    fACBrDownloadHookMonitor(to_download, downloaded, speed, hour, min, sec);
  };
}

void Tfftpdownload::BitBtn1Click(const void*) {
  current_file_name = FileNamePart(edurl);
  view_->SetFileLabel("Baixando " + current_file_name);
  fACBrDownload.DownloadDest = edfile;
  fACBrDownload.DownloadNomeArq = edArq;
  fACBrDownload.DownloadUrl = edurl;
  fACBrDownload.StartDownload();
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
  application_.ProcessMessages();
  view_->Show();
}

}  // namespace tarnpro
