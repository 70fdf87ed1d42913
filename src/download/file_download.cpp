#include "download/file_download.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/ascii_text.h"
#include "base/fs_utf8.h"
#include "base/platform.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "base/views.h"
#include "config/launcher_settings.h"
#include "download/delivery_digest.h"
#include "download/uftpdownload.h"
#include "net/http_fetch.h"
#include "net/request_url.h"
#include "signature/crypto.h"
#include "signature/signature.h"

namespace tarnpro {

namespace {

// Signature files are a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxSignatureBytes = 64 * 1024;

// Why the delivered file is not the expected one, or "" when it is.
std::string ContentProblem(const std::string& path, const std::optional<std::string>& digest,
                           const ExpectedContent& expected) {
  std::error_code ec;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(PathFromUtf8(path), ec));
  if (ec) return "cannot be read";
  const bool previous_size = expected.previous && size == expected.previous->size;
  if (size != expected.size && !previous_size) {
    return std::to_string(size) + " bytes, the release file lists " + std::to_string(expected.size);
  }
  try {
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

std::string UpdateBaseUrl(const std::string& server) {
  std::string base = StartsWithNoCase(server, "http://") || StartsWithNoCase(server, "https://")
                         ? server
                         : "http://" + server;
  while (base.back() == '/') base.pop_back();
  return base + "/downloads/";
}

std::string FileNamePart(const std::string& path) {
  const auto last = path.find_last_of("/\\:");
  return last == std::string::npos ? path : path.substr(last + 1);
}

std::string DestinationForm(const std::string& folder) {
  std::string form(TrimBlanks(folder));
  if (!form.empty() && form.back() != '\\' && form.back() != '/') form += kPathSeparator;
  return form;
}

TransferLimits FileTransferLimits(const LauncherSettings& settings) {
  TransferLimits limits;
  limits.min_bytes_per_second = settings.min_bytes_per_second;
  limits.rate_window_ms = settings.rate_window_ms;
  return limits;
}

TransferLimits SmallFileTransferLimits(const LauncherSettings& settings) {
  TransferLimits limits;
  limits.deadline_ms = settings.small_file_deadline_ms;
  return limits;
}

bool FileDownload(const DownloadContext& context, const DownloadJob& job) {
  std::int64_t max_bytes = context.settings.max_download_bytes;
  if (job.expected) {
    const std::int64_t previous = job.expected->previous ? job.expected->previous->size : 0;
    max_bytes = std::min(std::max(job.expected->size, previous), max_bytes);
  }
  return FileDownload(context, job, FileTransferLimits(context.settings), max_bytes);
}

bool FileDownload(const DownloadContext& context, const DownloadJob& job,
                  const TransferLimits& limits, std::int64_t max_bytes) {
  LauncherView& application = *context.view;
  HttpTransport& http = *context.http;
  const LauncherSettings& settings = context.settings;
  application.ProcessMessages();

  const std::string file_name = FileNamePart(job.relative_path);
  const std::string folder = DestinationForm(job.destination_folder);
  const std::string url = UpdateBaseUrl(settings.server) + PathForUrl(job.relative_path);
  DeleteFileIfPresent(folder + file_name + ".part");

  auto fftpdownload = std::make_unique<Tfftpdownload>(application, application.CreateDownloadView(),
                                                      http, settings, UserNumberSeparators());
  fftpdownload->view().SetTitle(job.title.empty() ? context.default_title : job.title);
  fftpdownload->edurl = url;
  fftpdownload->edArq = file_name;
  fftpdownload->edfile = folder;
  fftpdownload->fACBrDownload.Limits = limits;
  fftpdownload->fACBrDownload.MaxBytes = max_bytes;
  fftpdownload->refused_hosts_told = context.refused_hosts_told;

  // Hashed as the body streams in, so the check reads nothing back.
  std::optional<DeliveryDigest> body_hash;
  const bool needs_signature = job.signature_required;
  const std::optional<ExpectedContent> expected = job.expected;
  if (needs_signature || expected) {
    // The delivered bytes are checked before they take the final name, so a
    // file that fails never replaces a good one.
    TACBrDownload& transfer = fftpdownload->fACBrDownload;
    body_hash.emplace(transfer);
    const std::string signature_url = url + ".minisig";
    const int timeout_ms = settings.http_timeout_ms;
    const std::vector<std::string> public_keys = TrustedKeys(settings);
    const HttpProxy proxy = transfer.Proxy;
    const TransferLimits signature_limits = SmallFileTransferLimits(settings);
    transfer.AcceptDelivery = [&http, &body_hash, signature_url, timeout_ms, public_keys, file_name,
                               proxy, signature_limits, needs_signature,
                               expected](const std::string& partial_path) {
      const std::optional<std::string> digest = body_hash->Final();
      if (expected) {
        const std::string problem = ContentProblem(partial_path, digest, *expected);
        Log("release check of ", file_name, ": ",
            problem.empty() ? "as listed" : "REFUSED, " + problem);
        if (!problem.empty()) return false;
      }
      if (!needs_signature) return true;
      const auto signature = FetchToMemory(http, signature_url, timeout_ms, kMaxSignatureBytes,
                                           proxy, signature_limits);
      if (!signature) {
        Log("signature ", signature_url, ": not delivered");
        return false;
      }
      const SignatureVerdict verdict =
          CheckFileSignatureWithKeys(partial_path, digest, *signature, public_keys, file_name);
      Log("signature of ", file_name, ": ", verdict.valid ? "valid" : "INVALID, " + verdict.reason);
      return verdict.valid;
    };
  }

  if (Sleeper* sleeper = context.sleeper) {
    fftpdownload->fACBrDownload.WaitBeforeResume = [sleeper](int milliseconds) {
      sleeper->Sleep(milliseconds);
    };
  }

  if (job.show) fftpdownload->view().Show();
  application.ProcessMessages();

  bool result = false;
  try {
    fftpdownload->BitBtn1Click(&context);
  } catch (...) {
    fftpdownload.reset();
    throw;
  }
  result = fftpdownload->completed && !fftpdownload->fACBrDownload.DeliveryRefused();
  fftpdownload.reset();
  return result;
}

}  // namespace tarnpro
