// The download component of the download window: one file over HTTP into a
// partial file, renamed to its final name when the server delivered it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_transport.h"
#include "net/transfer_pace.h"

namespace tarnpro {

// A body cut short after some bytes is asked for again from where it stopped
// this many times at most, after a pause of kResumePauseMs each.
inline constexpr int kResumeTries = 5;
inline constexpr int kResumePauseMs = 2000;

enum class TDownloadStatus { stNone, stStop, stDownload, stPause, stResume, stRedirect };

// Reasons of OnHookStatus; only HR_Connect and HR_ReadCount are raised.
enum class THookSocketReason {
  HR_ResolvingBegin,
  HR_ResolvingEnd,
  HR_SocketCreate,
  HR_SocketClose,
  HR_Bind,
  HR_Connect,
  HR_CanRead,
  HR_CanWrite,
  HR_Listen,
  HR_Accept,
  HR_ReadCount,
  HR_WriteCount,
  HR_Wait,
  HR_Error,
};

// Progress values of one report after the transfer start.
struct MonitorValues {
  double average_speed = 0;  // KB/s
  std::uint16_t hour = 0;    // of the time since the transfer start
  std::uint16_t min = 0;
  std::uint16_t sec = 0;  // estimated seconds left, or seconds elapsed
};

// AverageSpeed is bytes / 1024 / elapsed seconds, counted in whole
// milliseconds (the previous speed while no millisecond has passed). Sec is the estimated time
// left, cut to whole seconds, while the speed is above 0, else the whole seconds elapsed; both
// saturate at the 16-bit range and never go below 0.
MonitorValues ComputeMonitorValues(std::int64_t to_download, std::int64_t downloaded,
                                   double elapsed_seconds, double previous_speed);

class TACBrDownload {
 public:
  explicit TACBrDownload(HttpTransport& http) : http_(http) {}

  // What the window gives before the start.
  std::string DownloadDest;     // destination folder
  std::string DownloadNomeArq;  // file name
  std::string DownloadUrl;
  int TimeoutMs = 90000;                                         // longest wait for response data
  std::int64_t MaxBytes = std::int64_t{2} * 1024 * 1024 * 1024;  // larger bodies are cut off
  // Deadline and minimum rate of the whole transfer, redirects and resumed
  // parts included; a
  // transfer that breaks them ends as a cut one (none by default).
  TransferLimits Limits;
  // Called with the partial file's path when a complete 200/206 body has
  // arrived, before it takes the final name. False refuses the delivery: the
  // partial file is deleted and the final file is left as it was.
  std::function<bool(const std::string& partial_path)> AcceptDelivery;
  // A 200/206 head arrived: a body that may be delivered starts (again, after
  // a redirect). Its bytes then pass OnDeliveryData as they are written, so
  // that a check can hash them without reading the file back.
  std::function<void()> OnDeliveryStart;
  std::function<void(std::string_view bytes)> OnDeliveryData;
  HttpProxy Proxy;  // how requests reach the server (direct by default)
  // The pause before each resumed request; none when unset.
  std::function<void(int milliseconds)> WaitBeforeResume;
  // A request refused for the safety of its channel (a certificate that is
  // not trusted, a redirect from https:// to another scheme), with the host
  // whose channel was refused and the user's message; the transfer then
  // delivers nothing, as without an answer.
  std::function<void(const std::string& host, const std::string& message)> OnSecurityRefusal;

  std::function<void()> OnBeforeDownload;
  std::function<void()> OnAfterDownload;
  std::function<void(THookSocketReason reason, std::int64_t bytes_to_download,
                     std::int64_t bytes_downloaded)>
      OnHookStatus;
  std::function<void(std::int64_t bytes_to_download, std::int64_t bytes_downloaded,
                     double average_speed, std::uint16_t hour, std::uint16_t min,
                     std::uint16_t sec)>
      OnHookMonitor;

  TDownloadStatus DownloadStatus = TDownloadStatus::stNone;

  // Runs the whole transfer and returns when it has ended:
  // - the partial file (folder + "/" or "\" + name + ".part") is created
  //   empty, raising Error when it cannot be; then OnBeforeDownload;
  // - the GET; HR_Connect after the connection attempt; HR_ReadCount at the
  //   first packet of a body with an announced length of 1 or more;
  //   OnHookMonitor at every packet; every body is written to the partial file;
  // - waits for data end within the deadline of Limits, and a transfer past
  //   its deadline or under its minimum rate breaks off like a cut body;
  // - a complete 200/206 body within MaxBytes is flushed to the disk through
  //   the partial file's own handle (one that cannot be is deleted and not
  //   delivered, the final file left as it was); then, when AcceptDelivery
  //   allows it, it replaces the final file (Error "Não foi possível excluir
  //   o arquivo: %s" or "Não foi possível renomear o arquivo: %s para %s" on
  //   failure);
  // - a 200/206 body that ends short after some bytes (connection closed or
  //   reset, a wait reached) is asked for again with Range and If-Range from
  //   the bytes held, up to kResumeTries times; a 200 answer starts the file
  //   again, a 206 whose range does not continue the file ends the transfer;
  //   progress goes on counting from the bytes held;
  // - a 302 fetches its Location instead (nested, at most kMaxRedirects,
  //   never the same URL twice in one chain, never from https:// to another
  //   scheme);
  // - anything else (no answer, other status, cut or oversized body, a
  //   refused delivery, a redirect beyond the limit) renames nothing;
  // - OnAfterDownload when nothing was raised.
  void StartDownload();

  // True when AcceptDelivery refused the last transfer's body.
  bool DeliveryRefused() const { return delivery_refused_; }

 private:
  void Request(const std::string& url, std::vector<std::string>& chain, TransferPace& pace);

  HttpTransport& http_;
  bool delivery_refused_ = false;
};

}  // namespace tarnpro
