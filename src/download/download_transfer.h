// The download component of the download window: one file over HTTP into a
// partial file, renamed to its final name when the server delivered it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_transport.h"
#include "net/transfer_pace.h"
#include "net/transfer_policy.h"

namespace tarnpro {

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

// AverageSpeed is the bytes received in this run / 1024 / elapsed seconds, counted in whole
// milliseconds (the previous speed while no millisecond has passed): downloaded counts the
// bytes held, a part an earlier run left, which came at no time of this run. Sec is the
// estimated time left, cut to whole seconds, while the speed is above 0, else the whole seconds
// elapsed; both saturate at the 16-bit range and never go below 0.
MonitorValues ComputeMonitorValues(std::int64_t to_download, std::int64_t downloaded,
                                   std::int64_t held, double elapsed_seconds,
                                   double previous_speed);

// One transfer: where from, where to and within which limits.
struct TransferRequest {
  std::string url = {};
  std::string folder = {};     // destination folder (DownloadDest)
  std::string file_name = {};  // final name in it (DownloadNomeArq)
  int timeout_ms = 90000;      // longest wait for response data
  std::int64_t max_bytes = std::int64_t{2} * 1024 * 1024 * 1024;  // larger bodies are cut off
  // Deadline and minimum rate of the whole transfer, redirects and resumed
  // parts included; a transfer that breaks them ends as a cut one (none by
  // default).
  TransferLimits limits = {};
  HttpProxy proxy = {};  // how requests reach the server (direct by default)
  // When set, the resumes and redirects of the transfer come from this
  // budget, which keeps what is left for the next transfer of the same job
  // (a patch and the archive after it); else a budget of its own.
  TransferBudget* budget = nullptr;
  // The partial file outlives a transfer that ends short, with the
  // validators of its first answer beside it (held_part.h), and a later
  // transfer of the same file asks only for the rest (for a transfer whose
  // folder no other transfer writes to).
  bool keep_partial = false;
};

// What a transfer tells while it runs. Each call does nothing unless an
// observer overrides it.
class TransferObserver {
 public:
  virtual void OnBeforeDownload() {}
  virtual void OnAfterDownload() {}
  virtual void OnHookStatus(THookSocketReason /*reason*/, std::int64_t /*bytes_to_download*/,
                            std::int64_t /*bytes_downloaded*/) {}
  virtual void OnHookMonitor(std::int64_t /*bytes_to_download*/, std::int64_t /*bytes_downloaded*/,
                             double /*average_speed*/, std::uint16_t /*hour*/,
                             std::uint16_t /*min*/, std::uint16_t /*sec*/) {}
  // A request refused for the safety of its channel (a certificate that is
  // not trusted, a redirect from https:// to another scheme), with the host
  // whose channel was refused and the user's message; the transfer then
  // delivers nothing, as without an answer.
  virtual void OnSecurityRefusal(const std::string& /*host*/, const std::string& /*message*/) {}
  // The pause before each resumed request.
  virtual void WaitBeforeResume(int /*milliseconds*/) {}

 protected:
  ~TransferObserver() = default;
};

// Judges the body a transfer delivers: it sees the bytes as they are written
// and decides before they take the final name.
class DeliveryJudge {
 public:
  // A 200/206 head arrived: a body that may be delivered starts (again,
  // after a redirect or a 200 answering a resume). A resumed body's bytes go
  // on without a new start.
  virtual void OnDeliveryStart() = 0;
  virtual void OnDeliveryData(std::string_view bytes) = 0;
  // Called with the partial file's path when a complete 200/206 body has
  // arrived and reached the disk. False refuses the delivery: the partial
  // file is deleted and the final file is left as it was.
  virtual bool AcceptDelivery(const std::string& partial_path) = 0;

 protected:
  ~DeliveryJudge() = default;
};

class TACBrDownload {
 public:
  // The clock measures speed, deadline and rate; the observer hears of every
  // step of each transfer.
  TACBrDownload(HttpTransport& http, TransferObserver& observer,
                TransferClock& clock = SteadyTransferClock())
      : http_(http), observer_(observer), clock_(clock) {}

  // Runs the request's whole transfer and returns when it has ended; judge
  // (may be null: every complete body is accepted) decides on its delivery:
  // - the partial file (JoinPath(folder, name) + ".part") is created
  //   empty, raising Error when it cannot be; then OnBeforeDownload;
  // - the GET; HR_Connect after the connection attempt; HR_ReadCount at the
  //   first packet of a body with an announced length of 1 or more;
  //   OnHookMonitor at every packet; every body is written to the partial file;
  // - waits for data end within the deadline of the limits, and a transfer
  //   past its deadline or under its minimum rate breaks off like a cut body;
  // - a complete 200/206 body within max_bytes is flushed to the disk through
  //   the partial file's own handle (one that cannot be is deleted and not
  //   delivered, the final file left as it was); then, when the judge allows
  //   it, it replaces the final file (Error "Não foi possível excluir o
  //   arquivo: %s" or "Não foi possível renomear o arquivo: %s para %s" on
  //   failure);
  // - a 200/206 body that ends short after some bytes (connection closed or
  //   reset, a wait reached) is asked for again with Range and If-Range from
  //   the bytes held; a 200 answer starts the file again, a 206 whose range
  //   does not continue the file ends the transfer; progress goes on counting
  //   from the bytes held;
  // - a 302 fetches its Location instead (never the same URL twice in one
  //   transfer, never from https:// to another scheme); one that answers a
  //   resumed request is asked with the same Range and If-Range, keeping the
  //   bytes held, else the partial file starts empty again and
  //   OnBeforeDownload/OnAfterDownload occur for it inside those before;
  // - one TransferBudget covers the whole transfer: at most kResumeTries
  //   resumes and kMaxRedirects redirects, in whatever order they come (the
  //   request's shared budget, when it names one, left with what remains);
  // - anything else (no answer, other status, cut or oversized body, a
  //   refused delivery, a redirect beyond the limit) renames nothing;
  // - with keep_partial, a partial file held with its validators is asked
  //   to go on with Range and If-Range from its bytes, as a resume is (a 200
  //   starts it again, a 206 that does not continue it, another status or
  //   an oversized body deletes it, so that nothing is delivered); what a
  //   200 begins has its validators kept, and a transfer that ends short
  //   otherwise leaves both for the next;
  // - a write refused for a full disk deletes the partial file and raises
  //   its DiskFullError;
  // - OnAfterDownload when nothing was raised.
  void StartDownload(const TransferRequest& request, DeliveryJudge* judge = nullptr);

  // True when the judge refused the last transfer's body.
  bool DeliveryRefused() const { return delivery_refused_; }

 private:
  HttpTransport& http_;
  TransferObserver& observer_;
  TransferClock& clock_;
  bool delivery_refused_ = false;
};

}  // namespace tarnpro
