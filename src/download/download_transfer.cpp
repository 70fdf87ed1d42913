#include "download/download_transfer.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "download/held_part.h"
#include "download/partial_file.h"
#include "net/cache_revalidation.h"
#include "net/http_transport.h"
#include "net/http_url.h"
#include "net/secure_channel.h"
#include "net/transfer_policy.h"

namespace tarnpro {

namespace {

std::uint16_t Saturate16(double value) {
  if (!(value > 0)) return 0;
  if (value >= 65535.0) return 65535;
  return static_cast<std::uint16_t>(value);
}

// Receives the responses of one transfer (the first and its resumed parts)
// into the partial file and raises the component's events for them.
class TransferReceiver final : public HttpReceiver {
 public:
  TransferReceiver(const TransferRequest& request, TransferObserver& observer, DeliveryJudge* judge,
                   PartialFile& file, const std::string& partial_path, TransferPace& pace,
                   TransferClock& clock)
      : request_(request),
        partial_path_(partial_path),
        observer_(observer),
        judge_(judge),
        file_(file),
        pace_(pace),
        clock_(clock) {}

  void OnConnected(bool) override {
    // A resumed part keeps the bar where it stands.
    if (resuming_) return;
    observer_.OnHookStatus(THookSocketReason::HR_Connect, 0, 0);
  }

  void OnHead(const HttpResponseHead& head) override {
    head_ = head;
    if (!resuming_) {
      first_head_ = head;
      end_ = head.content_length;
      delivering_ = head.status == 200 || head.status == 206;
      if (delivering_ && judge_) judge_->OnDeliveryStart();
      if (request_.keep_partial && head.status == 200) KeepValidators(partial_path_, head);
      return;
    }
    if (head.status == 200) {
      // The server sends the whole file again: start it over.
      if (request_.keep_partial) ForgetValidators(partial_path_);
      file_.Restart();
      if (request_.keep_partial) KeepValidators(partial_path_, head);
      delivering_ = true;
      if (judge_) judge_->OnDeliveryStart();
      received_ = 0;
      held_ = 0;
      first_head_ = head;
      end_ = head.content_length;
      if (end_) to_download_ = *end_;
    } else if (head.status == 206) {
      const auto range = ParseContentRange(head.content_range);
      const std::int64_t size = range ? range->last - range->first + 1 : 0;
      const bool fits = range && range->first == received_ &&
                        (!head.content_length || *head.content_length == size) &&
                        (!end_ || (range->total && *range->total == *end_));
      if (!fits) {
        misfit_ = true;
        return;
      }
      end_ = range->total ? *range->total : range->last + 1;
    } else {
      // A redirect's body or an error page: not part of the file.
      misfit_ = true;
    }
  }

  bool OnBody(const char* data, std::size_t size) override {
    if (misfit_) return false;
    if (!clock_started_) {
      clock_started_ = true;
      start_ = clock_.Now();
      const std::int64_t announced = head_ && head_->content_length ? *head_->content_length : 0;
      if (announced >= 1 && to_download_ == 0) {
        to_download_ = announced;
        observer_.OnHookStatus(THookSocketReason::HR_ReadCount, to_download_, 0);
      }
    }
    const auto incoming = static_cast<std::int64_t>(size);
    if ((end_ && *end_ > request_.max_bytes) || received_ + incoming > request_.max_bytes) {
      over_limit_ = true;
      return false;
    }
    file_.Append(data, size);
    if (delivering_ && judge_) judge_->OnDeliveryData({data, size});
    received_ += incoming;
    pace_.Count(incoming, clock_.Now());
    // Reading later lets TCP slow the server down: the line stays free for
    // the shop's other traffic.
    if (const int wait = pace_.ThrottleMs(clock_.Now())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    const double elapsed = Elapsed();
    const MonitorValues values =
        ComputeMonitorValues(to_download_, received_, held_, elapsed, speed_);
    speed_ = values.average_speed;
    observer_.OnHookMonitor(to_download_, received_, values.average_speed, values.hour, values.min,
                            values.sec);
    return true;
  }

  bool InTime() override { return pace_.InTime(clock_.Now()); }

  void OnSecureChannelRefused(const std::string& host, const std::string& reason) override {
    refused_message_ = SecureChannelRefusedMessage(host, reason);
  }

  void OnNoResponse(HttpFailure failure, const std::string& system_text) override {
    failure_ = HttpFailureText(failure, system_text);
  }
  // The latest request's time on the clock, from its sending to its end.
  void RequestSent(TransferClock::Clock::time_point at) {
    sent_at_ = at;
    failure_.clear();
  }
  void RequestEnded(TransferClock::Clock::time_point at) {
    request_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(at - sent_at_).count();
  }
  // Why the latest request got no response head ("" when it got one, or
  // the transport did not say).
  const std::string& failure() const { return failure_; }
  std::int64_t request_ms() const { return request_ms_; }

  const std::optional<HttpResponseHead>& head() const { return head_; }
  std::int64_t received() const { return received_; }
  std::int64_t held() const { return held_; }
  std::int64_t to_download() const { return to_download_; }
  bool resuming() const { return resuming_; }
  // Seconds since the first body bytes (0 before them).
  double Elapsed() const {
    if (!clock_started_) return 0;
    return std::chrono::duration<double>(clock_.Now() - start_).count();
  }
  const std::string& refused_message() const { return refused_message_; }

  // The body arrived whole and within the size limit.
  bool BodyComplete(HttpOutcome outcome) const {
    if (outcome != HttpOutcome::kComplete || over_limit_ || misfit_ || !head_) return false;
    return !end_ || *end_ == received_;
  }

  // The body of a 200/206 answer ended short after some bytes, however it
  // ended (closed, reset, a wait reached), or a resumed request found no
  // answer: asking again from the bytes held may finish it.
  bool Resumable(HttpOutcome outcome) const {
    if (over_limit_ || misfit_ || received_ == 0 || BodyComplete(outcome)) return false;
    if (!head_) return resuming_;
    return head_->status == 200 || head_->status == 206;
  }

  // The partial file holds the part an earlier run left of the same file:
  // the transfer goes on from it as from a resume. The judge hears no
  // start, so the check reads the whole file.
  void TakeUpHeld(const HeldPart& held) {
    resuming_ = true;
    delivering_ = true;
    first_head_ = held.first;
    end_ = held.first.content_length;
    to_download_ = end_.value_or(0);
    received_ = held.size;
    held_ = held.size;
  }

  // What the partial file holds may be asked for again later: bytes of a
  // 200/206 body that nothing since has shown to be another file's.
  bool Keepable() const { return delivering_ && !over_limit_ && !misfit_ && received_ > 0; }

  // The request for the rest of the file (at the URL of the given request);
  // the answers that follow go to this receiver.
  HttpRequest ResumeRequest(HttpRequest request) {
    resuming_ = true;
    misfit_ = false;
    head_.reset();
    for (auto& header : ResumeHeaders(received_, first_head_.value_or(HttpResponseHead{}))) {
      request.headers.push_back(std::move(header));
    }
    return request;
  }

 private:
  const TransferRequest& request_;
  const std::string& partial_path_;
  TransferObserver& observer_;
  DeliveryJudge* judge_;
  PartialFile& file_;
  TransferPace& pace_;
  TransferClock& clock_;
  std::optional<HttpResponseHead> head_;        // of the latest answer
  std::optional<HttpResponseHead> first_head_;  // of the answer that began the file
  std::optional<std::int64_t> end_;             // the whole file's size, when known
  bool resuming_ = false;
  bool misfit_ = false;      // the latest answer does not continue the file
  bool delivering_ = false;  // the partial file holds the body of a 200/206 answer
  bool clock_started_ = false;
  bool over_limit_ = false;
  std::string refused_message_;
  std::string failure_;
  TransferClock::Clock::time_point sent_at_;
  std::int64_t request_ms_ = 0;
  TransferClock::Clock::time_point start_;
  std::int64_t to_download_ = 0;
  std::int64_t received_ = 0;  // the file's bytes, held_ included
  std::int64_t held_ = 0;      // of received_, those a part from an earlier run brought
  double speed_ = 0;
};

const char* OutcomeText(HttpOutcome outcome) {
  switch (outcome) {
    case HttpOutcome::kNoResponse:
      return "no response";
    case HttpOutcome::kComplete:
      return "complete";
    case HttpOutcome::kCut:
      return "cut off";
    case HttpOutcome::kAborted:
      return "stopped";
  }
  return "";
}

// "status 200, 1048576 bytes in 12 ms (85333 KB/s), complete", after a part
// held from an earlier run "status 206, 524288 bytes in 6 ms (85333 KB/s)
// after 524288 held, complete", or for a request that got no answer "no
// response after 5002 ms: no answer in time (Operation timed out ...)".
std::string TransferSummary(HttpOutcome outcome, const TransferReceiver& receiver) {
  const bool unanswered = !receiver.head() && !receiver.failure().empty();
  const std::string no_answer = unanswered
                                    ? "no response after " + std::to_string(receiver.request_ms()) +
                                          " ms: " + receiver.failure()
                                    : "";
  if (unanswered && receiver.received() == 0) return no_answer;
  const int status = receiver.head() ? receiver.head()->status : 0;
  const double seconds = receiver.Elapsed();
  const double speed =
      ComputeMonitorValues(receiver.to_download(), receiver.received(), receiver.held(), seconds, 0)
          .average_speed;
  std::string text =
      "status " + std::to_string(status) + ", " +
      std::to_string(receiver.received() - receiver.held()) + " bytes in " +
      std::to_string(static_cast<std::int64_t>(seconds * 1000)) + " ms (" +
      std::to_string(static_cast<std::int64_t>(speed)) + " KB/s)" +
      (receiver.held() > 0 ? " after " + std::to_string(receiver.held()) + " held, " : ", ");
  if (!receiver.refused_message().empty())
    text += "channel refused: " + receiver.refused_message() + ", ";
  // A resumed request that got no answer, after the bytes held.
  if (unanswered) return text + "last request: " + no_answer;
  return text + OutcomeText(outcome);
}

}  // namespace

MonitorValues ComputeMonitorValues(std::int64_t to_download, std::int64_t downloaded,
                                   std::int64_t held, double elapsed_seconds,
                                   double previous_speed) {
  MonitorValues values;
  // The clock counts whole milliseconds: under one, no time has passed yet
  // (a first packet would otherwise show hundreds of thousands of KB/s).
  const double counted_seconds = std::floor(elapsed_seconds * 1000.0) / 1000.0;
  values.average_speed = counted_seconds > 0
                             ? static_cast<double>(downloaded - held) / 1024.0 / counted_seconds
                             : previous_speed;
  if (values.average_speed > 0) {
    const double left_kb = static_cast<double>(to_download - downloaded) / 1024.0;
    values.sec = Saturate16(left_kb / values.average_speed);
  } else {
    values.sec = Saturate16(elapsed_seconds);
  }
  values.hour = Saturate16(elapsed_seconds / 3600.0);
  values.min = static_cast<std::uint16_t>(static_cast<std::int64_t>(elapsed_seconds / 60.0) % 60);
  return values;
}

namespace {

// The requests of one transfer, its redirects and resumed parts, all answered
// into one partial file.
class RequestChain {
 public:
  RequestChain(HttpTransport& http, TransferObserver& observer, DeliveryJudge* judge,
               TransferClock& clock, const TransferRequest& request, PartialFile& file,
               const std::string& partial_path)
      : http_(http),
        observer_(observer),
        judge_(judge),
        clock_(clock),
        request_(request),
        file_(file),
        partial_path_(partial_path),
        policy_(request.url, request.budget ? *request.budget : TransferBudget{}),
        pace_(request.limits, clock.Now()),
        headers_(RevalidationHeaders(request.url)) {
    receiver_.emplace(request_, observer_, judge_, file_, partial_path_, pace_, clock_);
  }

  // Sends the first request (for the rest of the held part, when given) and
  // follows redirects and resumes within the budget. Returns how the last
  // answer ended.
  HttpOutcome Fetch(const std::optional<HeldPart>& held) {
    if (held) {
      receiver_->TakeUpHeld(*held);
      Log("download ", policy_.url(), ": taking up ", held->size,
          " bytes held from an earlier run");
    }
    HttpOutcome outcome = Send(held ? receiver_->ResumeRequest(PlainRequest()) : PlainRequest());
    for (;;) {
      const std::string url = policy_.url();
      const auto& head = receiver_->head();
      if (head && head->status == 302 && !head->location.empty()) {
        const RedirectStep step = policy_.Redirect(head->location);
        Log("download ", url, ": ", TransferSummary(outcome, *receiver_), ", redirected to ",
            step.target, step.verdict == RedirectVerdict::kSeen ? " (already seen)" : "",
            step.verdict == RedirectVerdict::kOverLimit ? " (over the limit)" : "");
        if (step.verdict == RedirectVerdict::kInsecure) {
          observer_.OnSecurityRefusal(UrlHost(url), InsecureRedirectMessage(url, step.target));
        }
        if (step.verdict != RedirectVerdict::kFollow) return outcome;
        if (receiver_->resuming()) {
          // The bytes held stay: the new address is asked for the same range.
          outcome = Send(receiver_->ResumeRequest(PlainRequest()));
          continue;
        }
        file_.Restart();
        receiver_.emplace(request_, observer_, judge_, file_, partial_path_, pace_, clock_);
        observer_.OnBeforeDownload();
        ++open_requests_;
        outcome = Send(PlainRequest());
        continue;
      }
      // A transfer under its minimum rate ends like a cut one and is asked
      // again like one, its rate measured afresh; past its deadline, asking
      // again cannot mend it.
      if (!receiver_->Resumable(outcome) || !pace_.BeforeDeadline(clock_.Now()) ||
          !policy_.TakeResume()) {
        return outcome;
      }
      observer_.WaitBeforeResume(kResumePauseMs);
      pace_.StartPart(clock_.Now());
      Log("download ", url, ": ", TransferSummary(outcome, *receiver_), ", resuming at byte ",
          receiver_->received());
      outcome = Send(receiver_->ResumeRequest(PlainRequest()));
    }
  }

  const TransferReceiver& receiver() const { return *receiver_; }
  const std::string& url() const { return policy_.url(); }
  int requests() const { return policy_.requests(); }
  const TransferBudget& budget_left() const { return policy_.left(); }
  // Every request that started the file anew is a nested request of the
  // window: its OnAfterDownload comes before those of the requests before.
  int open_requests() const { return open_requests_; }

 private:
  HttpRequest PlainRequest() const {
    return HttpRequest{policy_.url(), request_.timeout_ms, request_.proxy, headers_};
  }
  HttpOutcome Send(HttpRequest request) {
    request.timeout_ms = pace_.WaitMs(request_.timeout_ms, clock_.Now());
    receiver_->RequestSent(clock_.Now());
    const HttpOutcome outcome = http_.Send(request, *receiver_);
    receiver_->RequestEnded(clock_.Now());
    return outcome;
  }

  HttpTransport& http_;
  TransferObserver& observer_;
  DeliveryJudge* judge_;
  TransferClock& clock_;
  const TransferRequest& request_;
  PartialFile& file_;
  const std::string& partial_path_;
  TransferPolicy policy_;
  TransferPace pace_;
  // Asks caches to check with the server for what changes with a publication.
  const std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<TransferReceiver> receiver_;
  int open_requests_ = 1;
};

// A whole body, on the disk, that the judge accepts replaces the final file;
// anything else leaves it as it was. Returns true when the judge refused it.
bool Deliver(const std::string& url, const std::string& partial_path, const std::string& final_path,
             DeliveryJudge* judge) {
  if (judge && !judge->AcceptDelivery(partial_path)) {
    DeleteFileIfPresent(partial_path);
    Log("download ", url, ": refused, ", partial_path, " deleted");
    return true;
  }
  if (FileExists(final_path) && !DeleteFileIfPresent(final_path)) {
    throw Error("Não foi possível excluir o arquivo: " + final_path);
  }
  std::error_code ec;
  std::filesystem::rename(PathFromUtf8(partial_path), PathFromUtf8(final_path), ec);
  if (ec) {
    throw Error("Não foi possível renomear o arquivo: " + partial_path + " para " + final_path);
  }
  Log("download ", url, ": delivered as ", final_path);
  return false;
}

}  // namespace

void TACBrDownload::StartDownload(const TransferRequest& request, DeliveryJudge* judge) {
  delivery_refused_ = false;
  const std::string final_path = JoinPath(request.folder, request.file_name);
  const std::string partial_path = PartialPathOf(final_path);

  const std::optional<HeldPart> held =
      request.keep_partial ? ReadHeldPart(partial_path) : std::nullopt;
  if (request.keep_partial && !held) ForgetValidators(partial_path);
  PartialFile file(partial_path, held ? PartialFile::Start::kKeep : PartialFile::Start::kEmpty);
  observer_.OnBeforeDownload();
  RequestChain run(http_, observer_, judge, clock_, request, file, partial_path);
  HttpOutcome outcome = HttpOutcome::kNoResponse;
  try {
    outcome = run.Fetch(held);
  } catch (const DiskFullError& error) {
    // What arrived would only keep the disk full: it goes before the error
    // goes on.
    file.Discard();
    if (request.keep_partial) ForgetValidators(partial_path);
    Log("download ", run.url(), ": ", error.what(), ", ", partial_path,
        DeleteFileIfPresent(partial_path) ? " deleted" : " cannot be deleted");
    throw;
  }
  if (request.budget) *request.budget = run.budget_left();
  const TransferReceiver& receiver = run.receiver();
  const std::string& url = run.url();
  const int status = receiver.head() ? receiver.head()->status : 0;
  const bool whole = (status == 200 || status == 206) && receiver.BodyComplete(outcome);
  // Dependency files land in the base folder this way: the data goes to the
  // disk through the file's own handle before anything is checked, deleted or
  // renamed, so that the old file never goes for data still in memory.
  bool on_disk = false;
  if (whole) {
    on_disk = file.FlushAndClose();
  } else {
    file.Close();
  }
  if (!receiver.refused_message().empty()) {
    observer_.OnSecurityRefusal(UrlHost(url), receiver.refused_message());
  }

  Log("download ", url, ": ", TransferSummary(outcome, receiver), ", ", run.requests(),
      " requests");
  if (whole && !on_disk) {
    DeleteFileIfPresent(partial_path);
    Log("download ", url, ": ", partial_path,
        " could not be flushed to the disk, not delivered and deleted");
  } else if (whole) {
    delivery_refused_ = Deliver(url, partial_path, final_path, judge);
  }
  if (request.keep_partial) {
    if (!whole && receiver.Keepable()) {
      Log("download ", url, ": ", partial_path, " kept for a later run (", receiver.received(),
          " bytes)");
    } else {
      ForgetValidators(partial_path);
      if (!whole) DeleteFileIfPresent(partial_path);
    }
  }
  for (int open = run.open_requests(); open > 0; --open) observer_.OnAfterDownload();
}

}  // namespace tarnpro
