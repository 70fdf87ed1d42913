#include "download/download_request.h"

#include "base/ascii_text.h"
#include "base/folder_path.h"
#include "net/http_transport.h"
#include "net/proxy_setting.h"
#include "net/request_url.h"

namespace tarnpro {

TransferLimits FileTransferLimits(const DownloadSettings& settings) {
  // Fields not set here keep the defaults of TransferLimits, so no deadline is set from the
  // settings.
  TransferLimits limits;
  limits.min_bytes_per_second = settings.min_bytes_per_second;
  limits.rate_window_ms = settings.rate_window_ms;
  return limits;
}

TransferLimits SmallFileTransferLimits(const DownloadSettings& settings) {
  TransferLimits limits;
  limits.deadline_ms = settings.small_file_deadline_ms;
  return limits;
}

TransferLimits WithinBudget(const DownloadContext& context, const TransferLimits& limits) {
  return context.budget ? context.budget->Bound(limits) : limits;
}

std::string UpdateBaseUrl(const std::string& server) {
  std::string base = StartsWithNoCase(server, "http://") || StartsWithNoCase(server, "https://")
                         ? server
                         : "http://" + server;
  while (base.back() == '/') base.pop_back();
  return base + "/downloads/";
}

std::string FileNamePart(const std::string& path) {
  const auto last = path.find_last_of("/\\:");
  // "a/b.zip" has its separator at 1, so the name starts at 2; a path ending in a separator gives
  // an empty name.
  return last == std::string::npos ? path : path.substr(last + 1);
}

std::string DestinationForm(const std::string& folder) { return WithSeparator(TrimBlanks(folder)); }

std::string ProxyInUse(const DownloadContext& context) {
  const HttpProxy proxy = ProxyFromSetting(context.settings.proxy);
  switch (proxy.mode) {
    case HttpProxy::Mode::kDirect:
      return "";
    case HttpProxy::Mode::kNamed:
      return proxy.address;
    case HttpProxy::Mode::kSystem:
      break;
  }
  return context.services.http->SystemProxyFor(UpdateBaseUrl(context.settings.server));
}

TransferRequest TransferRequestFor(const DownloadSettings& settings, const DownloadJob& job,
                                   const TransferLimits& limits, std::int64_t max_bytes) {
  return TransferRequest{.url = UpdateBaseUrl(settings.server) + PathForUrl(job.relative_path),
                         .folder = DestinationForm(job.destination_folder),
                         .file_name = FileNamePart(job.relative_path),
                         .timeout_ms = settings.http_timeout_ms,
                         .max_bytes = max_bytes,
                         .limits = limits,
                         .proxy = ProxyFromSetting(settings.proxy),
                         .budget = job.budget,
                         .keep_partial = job.keep_partial};
}

}  // namespace tarnpro
