// How a transfer goes on after an answer that did not finish it: the
// redirects it follows and the requests for the rest of a body cut short.
// One budget covers the whole transfer, whatever order these come in, so a
// server that redirects resumed requests cannot make it ask without end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/http_transport.h"
#include "net/http_url.h"

namespace tarnpro {

// A body cut short after some bytes is asked for again from where it stopped
// this many times at most in one transfer, after a pause of kResumePauseMs
// each.
inline constexpr int kResumeTries = 5;
inline constexpr int kResumePauseMs = 2000;

// What one transfer may still ask for besides its first request.
struct TransferBudget {
  int resumes = kResumeTries;
  int redirects = kMaxRedirects;
};

// What becomes of a 302 answer.
enum class RedirectVerdict {
  kFollow,     // the next request goes to the target
  kInsecure,   // from https:// to another scheme: refused for the channel's safety
  kOverLimit,  // the budget holds no more redirects
  kSeen,       // the target was already asked for in this transfer
};

struct RedirectStep {
  RedirectVerdict verdict = RedirectVerdict::kOverLimit;
  std::string target;  // the absolute URL the Location names
};

class TransferPolicy {
 public:
  explicit TransferPolicy(std::string url, TransferBudget budget = {});

  // The URL of the latest request; the next request goes there too.
  const std::string& url() const { return urls_.back(); }
  // Requests allowed so far, the first one included.
  int requests() const { return requests_; }

  // A 302 with this Location answered the latest request. kFollow takes one
  // redirect from the budget and moves url() to the target.
  RedirectStep Redirect(const std::string& location);
  // Takes one resume from the budget; false when none is left.
  bool TakeResume();
  // What the budget still holds.
  const TransferBudget& left() const { return left_; }

 private:
  std::vector<std::string> urls_;  // every URL asked for, in order
  TransferBudget left_;
  int requests_ = 1;
};

// The header lines that ask for a body from byte `from` on, guarded by the
// validator of the answer that began it: its strong ETag, else its
// Last-Modified date (a weak ETag may not guard a range), else none.
std::vector<std::pair<std::string, std::string>> ResumeHeaders(std::int64_t from,
                                                               const HttpResponseHead& first);

}  // namespace tarnpro
