// Fetches one file of the update server into a local folder with the
// download window, and verifies the files that must be signed.
#pragma once

#include <cstdint>

#include "download/download_context.h"
#include "download/download_request.h"
#include "net/transfer_pace.h"

namespace tarnpro {

// Downloads UpdateBaseUrl(settings.server) + the job's relative path into
// its destination folder through a download window. Returns the window's
// completed flag: true when the transfer ran to its end (also after an error
// status or no answer); false when a delivered file of a job that requires a
// signature failed its authenticity check against relative_path +
// ".minisig" and the job's trusted keys, or a job's expected content did not
// match: the delivered bytes are then deleted and never take the final name,
// and a final file from before stays untouched. File errors of the transfer
// are raised after the window has been destroyed.
bool FileDownload(const DownloadContext& context, const DownloadJob& job);

// FileDownload of a small file: the transfer keeps the limits instead of
// those of FileTransferLimits, and a body above max_bytes is not delivered.
bool FileDownload(const DownloadContext& context, const DownloadJob& job,
                  const TransferLimits& limits, std::int64_t max_bytes);

}  // namespace tarnpro
