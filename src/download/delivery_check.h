// The check of a delivered file before it takes its final name: its size
// and digest against a verified release file's, its signature against the
// trusted keys. The body is hashed while it arrives, so nothing is read back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "download/delivery_digest.h"
#include "download/download_context.h"
#include "download/download_transfer.h"

namespace tarnpro {

// Signature files are a few hundred bytes; anything near this is not one.
inline constexpr std::size_t kMaxSignatureBytes = 64 * 1024;

// A small file of the update server (a release file, a signature) fetched
// into memory within the small-file limits and max_bytes; none when it was
// not delivered. Never raises.
std::optional<std::string> FetchSmall(const DownloadContext& context, const std::string& url,
                                      std::size_t max_bytes);

// The detached signature of a file of the update server (its URL +
// ".minisig"), fetched as a small file.
std::optional<std::string> FetchSignature(const DownloadContext& context,
                                          const std::string& file_url);

class DeliveryCheck final : public DeliveryJudge {
 public:
  // The job's expected content and, when it requires one, the signature of
  // request.url by one of its trusted keys. Both refer to what they are
  // given, which must outlive the check.
  DeliveryCheck(const DownloadContext& context, const DownloadJob& job,
                const TransferRequest& request);

  void OnDeliveryStart() override { digest_.Start(); }
  void OnDeliveryData(std::string_view bytes) override { digest_.Feed(bytes); }
  // Logs the verdict of each check that ran.
  bool AcceptDelivery(const std::string& partial_path) override;

 private:
  const DownloadContext& context_;
  const DownloadJob& job_;
  const TransferRequest& request_;
  DeliveryDigest digest_;
};

}  // namespace tarnpro
