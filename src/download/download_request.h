// How a download job becomes one transfer request: the URL below the update
// base URL, the local folder and name, and the limits from the settings.
#pragma once

#include <cstdint>
#include <string>

#include "config/launcher_settings.h"
#include "download/download_context.h"
#include "download/download_transfer.h"
#include "net/transfer_pace.h"

namespace tarnpro {

// Limits of archives and dependency files: the minimum rate of the settings.
TransferLimits FileTransferLimits(const DownloadSettings& settings);
// Limits of the manifest and of signatures: the whole transfer within the
// deadline of the settings.
TransferLimits SmallFileTransferLimits(const DownloadSettings& settings);
// The limits of a transfer made through the context: cut to what is left of
// its budget, when it has one.
TransferLimits WithinBudget(const DownloadContext& context, const TransferLimits& limits);

// The update base URL: the server's address ("http://" in front unless it
// begins with "http://" or "https://", final "/" dropped) + "/downloads/".
std::string UpdateBaseUrl(const std::string& server);

// The part of the path after its last "/", "\" or ":" (all of it when none).
std::string FileNamePart(const std::string& path);

// The destination folder with characters of code 32 and below removed at
// both ends and the platform's separator ("\" on Windows) appended when it is
// not empty and lacks "\" or "/".
std::string DestinationForm(const std::string& folder);

// "host:port" of the proxy that the downloads go through (PROXY, or the one
// the system's configuration chooses for the update base URL), "" when they
// go direct.
std::string ProxyInUse(const DownloadContext& context);

// The transfer of the job: UpdateBaseUrl(settings.server) + the job's path,
// into its destination folder (DestinationForm) under the path's file name,
// with the settings' wait and proxy and the given limits and size.
TransferRequest TransferRequestFor(const DownloadSettings& settings, const DownloadJob& job,
                                   const TransferLimits& limits, std::int64_t max_bytes);

}  // namespace tarnpro
