#include "download/delivery_check.h"

#include <optional>

#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "download/download_request.h"
#include "net/http_fetch.h"
#include "net/proxy_setting.h"
#include "signature/crypto.h"
#include "signature/signature.h"

namespace tarnpro {

namespace {

// Why the delivered file is not the expected one, or "" when it is.
std::string ContentProblem(const std::string& path, const std::optional<std::string>& digest,
                           const ExpectedContent& expected) {
  const std::optional<std::int64_t> found = FileSizeOf(path);
  if (!found) return "cannot be read";
  const std::int64_t size = *found;
  // With 1000 bytes listed and 900 previous, a 900-byte file passes the size test but can then
  // match only the previous digest, while 950 bytes is refused before any hashing.
  const bool previous_size = expected.previous && size == expected.previous->size;
  if (size != expected.size && !previous_size) {
    return std::to_string(size) + " bytes, the release file lists " + std::to_string(expected.size);
  }
  try {
    // Without a streamed digest the file itself is read and hashed here.
    const std::string delivered = digest ? *digest : Blake2b512OfFile(path);
    const bool as_listed = size == expected.size && delivered == expected.blake2b_512;
    if (!as_listed && !(previous_size && delivered == expected.previous->blake2b_512)) {
      return "its digest differs from the release file's";
    }
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

}  // namespace

std::optional<std::string> FetchSmall(const DownloadContext& context, const std::string& url,
                                      std::size_t max_bytes) {
  const DownloadSettings& settings = context.settings;
  return FetchToMemory(*context.services.http, url, settings.http_timeout_ms, max_bytes,
                       ProxyFromSetting(settings.proxy),
                       WithinBudget(context, SmallFileTransferLimits(settings)));
}

std::optional<std::string> FetchSignature(const DownloadContext& context,
                                          const std::string& file_url) {
  return FetchSmall(context, file_url + ".minisig", kMaxSignatureBytes);
}

DeliveryCheck::DeliveryCheck(const DownloadContext& context, const DownloadJob& job,
                             const TransferRequest& request)
    : context_(context), job_(job), request_(request) {}

bool DeliveryCheck::AcceptDelivery(const std::string& partial_path) {
  const std::string& file_name = request_.file_name;
  const std::optional<std::string> digest = digest_.Final();
  if (job_.expected) {
    const std::string problem = ContentProblem(partial_path, digest, *job_.expected);
    Log("release check of ", file_name, ": ",
        problem.empty() ? "as listed" : "REFUSED, " + problem);
    if (!problem.empty()) return false;
  }
  if (!job_.signature_required) return true;
  const auto signature = FetchSignature(context_, request_.url);
  if (!signature) {
    Log("signature ", request_.url, ".minisig: not delivered");
    return false;
  }
  const SignatureVerdict verdict =
      CheckFileSignatureWithKeys(partial_path, digest, *signature, job_.trusted_keys, file_name);
  Log("signature of ", file_name, ": ", verdict.valid ? "valid" : "INVALID, " + verdict.reason);
  return verdict.valid;
}

}  // namespace tarnpro
