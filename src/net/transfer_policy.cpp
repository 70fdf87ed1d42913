/*
 * Decides whether a transfer may send another request; it sends nothing itself. Redirect and
 * TakeResume each draw on their own count in left_, which is not refilled, and add to requests_
 * when they grant a step.
 */
#include "net/transfer_policy.h"

#include <algorithm>

namespace tarnpro {

TransferPolicy::TransferPolicy(std::string url, TransferBudget budget) : left_(budget) {
  urls_.push_back(std::move(url));
}

RedirectStep TransferPolicy::Redirect(const std::string& location) {
  RedirectStep step{RedirectVerdict::kFollow, ResolveLocation(url(), location)};
  // The order picks the verdict when several apply: an insecure target is reported as such even
  // with no redirects left.
  if (!RedirectAllowed(url(), step.target)) {
    step.verdict = RedirectVerdict::kInsecure;
  } else if (left_.redirects <= 0) {
    step.verdict = RedirectVerdict::kOverLimit;
  } else if (std::find(urls_.begin(), urls_.end(), step.target) != urls_.end()) {
    step.verdict = RedirectVerdict::kSeen;
  } else {
    --left_.redirects;
    ++requests_;
    urls_.push_back(step.target);
  }
  return step;
}

bool TransferPolicy::TakeResume() {
  if (left_.resumes <= 0) return false;
  --left_.resumes;
  ++requests_;
  return true;
}

std::vector<std::pair<std::string, std::string>> ResumeHeaders(std::int64_t from,
                                                               const HttpResponseHead& first) {
  std::vector<std::pair<std::string, std::string>> headers;
  // Ranges count from 0, so with 100 bytes held the next one wanted is number 100: "bytes=100-".
  headers.emplace_back("Range", "bytes=" + std::to_string(from) + "-");
  if (!first.etag.empty() && first.etag.rfind("W/", 0) != 0) {
    headers.emplace_back("If-Range", first.etag);
  } else if (!first.last_modified.empty()) {
    headers.emplace_back("If-Range", first.last_modified);
  }
  return headers;
}

}  // namespace tarnpro
