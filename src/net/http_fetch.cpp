#include "net/http_fetch.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "net/http_transport.h"
#include "net/http_url.h"

namespace tarnpro {

namespace {

class MemoryReceiver final : public HttpReceiver {
 public:
  MemoryReceiver(std::size_t max_bytes, TransferPace& pace) : max_bytes_(max_bytes), pace_(pace) {}
  void OnConnected(bool) override {}
  void OnHead(const HttpResponseHead& head) override {
    head_ = head;
    has_head_ = true;
  }
  bool OnBody(const char* data, std::size_t size) override {
    if (body_.size() + size > max_bytes_) return false;
    body_.append(data, size);
    pace_.Count(static_cast<std::int64_t>(size), std::chrono::steady_clock::now());
    return true;
  }
  bool InTime() override { return pace_.InTime(std::chrono::steady_clock::now()); }
  bool has_head_ = false;
  HttpResponseHead head_;
  std::string body_;

 private:
  std::size_t max_bytes_;
  TransferPace& pace_;
};

}  // namespace

std::optional<std::string> FetchToMemory(HttpTransport& http, const std::string& url,
                                         int timeout_ms, std::size_t max_bytes,
                                         const HttpProxy& proxy, const TransferLimits& limits) {
  std::vector<std::string> chain{url};
  TransferPace pace(limits, std::chrono::steady_clock::now());
  try {
    for (;;) {
      MemoryReceiver receiver(max_bytes, pace);
      const int wait_ms = pace.WaitMs(timeout_ms, std::chrono::steady_clock::now());
      const HttpOutcome outcome =
          http.Send(HttpRequest{chain.back(), wait_ms, proxy, {}}, receiver);
      if (!receiver.has_head_) return std::nullopt;
      const HttpResponseHead& head = receiver.head_;
      if (head.status == 302 && !head.location.empty()) {
        std::string next = ResolveLocation(chain.back(), head.location);
        if (static_cast<int>(chain.size()) > kMaxRedirects ||
            !RedirectAllowed(chain.back(), next) ||
            std::find(chain.begin(), chain.end(), next) != chain.end()) {
          return std::nullopt;
        }
        chain.push_back(std::move(next));
        continue;
      }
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
