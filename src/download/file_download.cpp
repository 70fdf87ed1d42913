/*
 * Prepares one job's transfer from the settings and the job, runs it through a download window and
 * reports whether it completed without a refused delivery. The short form works out the size limit
 * and leaves the rest to the long one. There a leftover partial file is deleted before the
 * transfer object is made, unless the request keeps it, and the optional check is passed in by
 * pointer.
 */
#include "download/file_download.h"

#include <algorithm>
#include <optional>

#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "download/delivery_check.h"
#include "download/uftpdownload.h"

namespace tarnpro {

bool FileDownload(const DownloadContext& context, const DownloadJob& job) {
  std::int64_t max_bytes = context.settings.max_download_bytes;
  if (job.expected) {
    const std::int64_t previous = job.expected->previous ? job.expected->previous->size : 0;
    // The larger of the two known sizes, held under the configured limit: size 10, previous 12 and
    // limit 100 give 12.
    max_bytes = std::min(std::max(job.expected->size, previous), max_bytes);
  }
  return FileDownload(context, job, FileTransferLimits(context.settings), max_bytes);
}

bool FileDownload(const DownloadContext& context, const DownloadJob& job,
                  const TransferLimits& limits, std::int64_t max_bytes) {
  DownloadWindows& application = *context.services.view;
  application.ProcessMessages();

  const TransferRequest request =
      TransferRequestFor(context.settings, job, WithinBudget(context, limits), max_bytes);
  if (!request.keep_partial) {
    DeleteFileIfPresent(PartialPathOf(JoinPath(request.folder, request.file_name)));
  }

  // The delivered bytes are checked before they take the final name, so a
  // file that fails never replaces a good one.
  std::optional<DeliveryCheck> check;
  if (job.signature_required || job.expected) check.emplace(context, job, request);

  // Destroyed before an error of the transfer goes on up.
  Tfftpdownload fftpdownload(context, application.CreateDownloadView(), request,
                             UserNumberSeparators());
  fftpdownload.view().SetTitle(job.title.value_or(context.default_title));
  if (job.show) fftpdownload.view().Show();
  application.ProcessMessages();

  fftpdownload.BitBtn1Click(check ? &*check : nullptr);
  // An error status refuses nothing, so it still gives true.
  return fftpdownload.completed && !fftpdownload.fACBrDownload.DeliveryRefused();
}

}  // namespace tarnpro
