/*
 * Fetches a URL into memory, following redirects as far as the policy allows. Each round sends one
 * request with a fresh receiver, which collects the head and body, while one pace and clock span
 * all rounds. The caller gets either the complete body of a 200 answer or nullopt, whatever went
 * wrong.
 */
#include "net/http_fetch.h"

#include <chrono>

#include "base/support_log.h"
#include "net/cache_revalidation.h"
#include "net/http_transport.h"
#include "net/transfer_policy.h"

namespace tarnpro {

namespace {

class MemoryReceiver final : public HttpReceiver {
 public:
  MemoryReceiver(std::size_t max_bytes, TransferPace& pace, TransferClock& clock)
      : max_bytes_(max_bytes), pace_(pace), clock_(clock) {}
  void OnConnected(bool) override {}
  void OnHead(const HttpResponseHead& head) override {
    head_ = head;
    has_head_ = true;
  }
  bool OnBody(const char* data, std::size_t size) override {
    // Checked before appending, so the body never exceeds the limit; exactly max_bytes is still
    // accepted.
    if (body_.size() + size > max_bytes_) return false;
    body_.append(data, size);
    pace_.Count(static_cast<std::int64_t>(size), clock_.Now());
    return true;
  }
  bool InTime() override { return pace_.InTime(clock_.Now()); }
  void OnNoResponse(HttpFailure failure, const std::string& system_text) override {
    failure_ = HttpFailureText(failure, system_text);
  }
  bool has_head_ = false;
  std::string failure_;
  HttpResponseHead head_;
  std::string body_;

 private:
  std::size_t max_bytes_;
  TransferPace& pace_;
  TransferClock& clock_;
};

}  // namespace

std::optional<std::string> FetchToMemory(HttpTransport& http, const std::string& url,
                                         int timeout_ms, std::size_t max_bytes,
                                         const HttpProxy& proxy, const TransferLimits& limits,
                                         TransferClock& clock) {
  TransferPolicy policy(url, TransferBudget{0, kMaxRedirects});
  TransferPace pace(limits, clock.Now());
  // Chosen once from the first URL and sent unchanged to redirect targets.
  const auto headers = RevalidationHeaders(url);
  try {
    for (;;) {
      // New for each round, so a redirect's head and body cannot mix with the final answer.
      MemoryReceiver receiver(max_bytes, pace, clock);
      const int wait_ms = pace.WaitMs(timeout_ms, clock.Now());
      const auto sent_at = clock.Now();
      const HttpOutcome outcome =
          http.Send(HttpRequest{policy.url(), wait_ms, proxy, headers}, receiver);
      if (!receiver.has_head_) {
        if (!receiver.failure_.empty()) {
          Log("fetch ", policy.url(), ": no response after ",
              std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - sent_at).count(),
              " ms: ", receiver.failure_);
        }
        return std::nullopt;
      }
      const HttpResponseHead& head = receiver.head_;
      // A 302 without a location falls through and fails the 200 check below.
      if (head.status == 302 && !head.location.empty()) {
        if (policy.Redirect(head.location).verdict != RedirectVerdict::kFollow) return std::nullopt;
        continue;
      }
      // A declared length of 100 with 60 bytes received is refused; without a declared length the
      // outcome alone decides.
      const bool whole = outcome == HttpOutcome::kComplete &&
                         (!head.content_length ||
                          *head.content_length == static_cast<std::int64_t>(receiver.body_.size()));
      if (head.status != 200 || !whole) return std::nullopt;
      return std::move(receiver.body_);
    }
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tarnpro
