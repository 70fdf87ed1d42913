// The download window: carries one file download's URL, file name and folder
// to its download component and shows the component's progress.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "download/download_transfer.h"
#include "download/number_separators.h"

namespace tarnpro {

class DownloadView;
class HttpTransport;
class LauncherView;
struct DownloadSettings;

class Tfftpdownload {
 public:
  // A hidden window showing its design texts, completed flag false. The
  // component waits timeout for data, accepts max_download_bytes at most and
  // keeps the minimum rate of FileTransferLimits (from the settings); numbers
  // follow the given separators.
  Tfftpdownload(LauncherView& application, std::unique_ptr<DownloadView> view, HttpTransport& http,
                const DownloadSettings& settings, NumberSeparators separators);
  Tfftpdownload(const Tfftpdownload&) = delete;
  Tfftpdownload& operator=(const Tfftpdownload&) = delete;

  DownloadView& view() { return *view_; }

  // Hidden fields filled by the file download.
  std::string edurl = "edurl";
  std::string edArq = "edArq";
  std::string edfile = "edfile";

  // Hosts whose refused channel the user has been told of in this run: a
  // refusal of one of them is logged, not shown again. Unset, each is shown.
  std::set<std::string>* refused_hosts_told = nullptr;

  // The file-name part of the URL, set by BitBtn1Click.
  std::string current_file_name;
  // Cleared before the request, set after the response.
  bool completed = false;

  TACBrDownload fACBrDownload;

  // The start operation: labels the window with the file name and runs the
  // transfer of edurl into edfile + edArq. Returns when it has ended; errors
  // of the transfer pass unchanged. The sender is not used.
  void BitBtn1Click(const void* sender);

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

 private:
  LauncherView& application_;
  std::unique_ptr<DownloadView> view_;
  NumberSeparators separators_;
};

}  // namespace tarnpro
