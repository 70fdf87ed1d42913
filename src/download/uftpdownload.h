// The download window: shows the progress of one transfer request, which it
// runs through its download component.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "download/download_context.h"
#include "download/download_transfer.h"
#include "download/download_view.h"
#include "download/number_separators.h"

namespace tarnpro {

class Tfftpdownload final : public TransferObserver {
 public:
  // A hidden window for the request, completed flag false. The context gives
  // the transport, the pause before a resume and the hosts whose refused
  // channel the user has been told of; numbers follow the given separators.
  // The context and the request must outlive the window.
  Tfftpdownload(const DownloadContext& context, std::unique_ptr<DownloadView> view,
                const TransferRequest& request, NumberSeparators separators);
  Tfftpdownload(const Tfftpdownload&) = delete;
  Tfftpdownload& operator=(const Tfftpdownload&) = delete;

  DownloadView& view() { return *view_; }

  // The window's hidden fields, read from its request.
  const std::string& edurl() const { return request_.url; }
  const std::string& edArq() const { return request_.file_name; }
  const std::string& edfile() const { return request_.folder; }

  // The file-name part of the URL, set by BitBtn1Click.
  std::string current_file_name;
  // Cleared before the request, set after the response.
  bool completed = false;

  TACBrDownload fACBrDownload;

  // The start operation: labels the window with the file name and runs the
  // transfer, judge deciding on its delivery (null: every complete body is
  // delivered). Returns when it has ended; errors of the transfer pass
  // unchanged.
  void BitBtn1Click(DeliveryJudge* judge);

  void fACBrDownloadBeforeDownload();
  void fACBrDownloadAfterDownload();
  // HR_Connect: position 0. HR_ReadCount: range := bytes_to_download, then
  // position := bytes_downloaded. Other reasons: nothing.
  void fACBrDownloadHookStatus(THookSocketReason reason, std::int64_t bytes_to_download,
                               std::int64_t bytes_downloaded);
  // Position and progress text, pending messages processed, window shown.
  void fACBrDownloadHookMonitor(std::int64_t bytes_to_download, std::int64_t bytes_downloaded,
                                double average_speed, std::uint16_t hour, std::uint16_t min,
                                std::uint16_t sec);

  // The component's events.
  void OnBeforeDownload() override { fACBrDownloadBeforeDownload(); }
  void OnAfterDownload() override { fACBrDownloadAfterDownload(); }
  void OnHookStatus(THookSocketReason reason, std::int64_t bytes_to_download,
                    std::int64_t bytes_downloaded) override {
    fACBrDownloadHookStatus(reason, bytes_to_download, bytes_downloaded);
  }
  void OnHookMonitor(std::int64_t bytes_to_download, std::int64_t bytes_downloaded,
                     double average_speed, std::uint16_t hour, std::uint16_t min,
                     std::uint16_t sec) override {
    fACBrDownloadHookMonitor(bytes_to_download, bytes_downloaded, average_speed, hour, min, sec);
  }
  // A warning, once per host in a run (the manifest is asked for five times;
  // its user needs to read it once).
  void OnSecurityRefusal(const std::string& host, const std::string& message) override;
  void WaitBeforeResume(int milliseconds) override;

 private:
  const DownloadContext& context_;
  std::unique_ptr<DownloadView> view_;
  const TransferRequest& request_;
  NumberSeparators separators_;
};

}  // namespace tarnpro
