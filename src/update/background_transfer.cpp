#include "update/background_transfer.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "download/file_download.h"
#include "release/update_layout.h"
#include "signature/crypto.h"
#include "update/background_stage.h"
#include "update/manifest.h"
#include "update/release_check.h"
#include "update/update_procedure.h"

namespace tarnpro {

namespace {

// True when the stage holds the archive with the listed size and digest.
bool AlreadyStaged(const std::string& path, const ExpectedContent& listed) {
  try {
    return FileSizeOf(path) == listed.size && Blake2b512OfFile(path) == listed.blake2b_512;
  } catch (const std::exception&) {
    return false;
  }
}

void StageArchive(const SystemTable& table, const UpdateContext& context, const ReleaseCheck& check,
                  int entry) {
  const std::string& name = table.entry_names[entry];
  const std::string archive =
      UpdateArchiveName(table.entry_names[entry], table.remote_version_texts[entry]);
  if (!IsSafeVersionText(table.remote_version_texts[entry]) ||
      (archive + ".part").size() > kMaxFileNameBytes) {
    Log("stage: ", name, " version text unusable in a file name, passed over");
    return;
  }
  const std::string relative_path = context.remote_update_folder + archive;
  const std::optional<ExpectedContent> listed = ListedContent(check, relative_path);
  if (!listed) {
    Log("stage: ", archive, " is not listed by the release file, not fetched");
    return;
  }
  const std::string stage = StageFolder(context.versions_folder);
  if (AlreadyStaged(stage + archive, *listed)) {
    Log("stage: ", archive, " already staged");
    return;
  }
  Log("stage: ", archive, " fetching ", listed->size, " bytes");
  const DownloadSettings& settings = context.download.settings;
  TransferLimits limits = FileTransferLimits(settings);
  limits.max_bytes_per_second = settings.max_bytes_per_second;
  // A cap below the minimum rate would cut every transfer it slows down.
  if (limits.max_bytes_per_second > 0) {
    limits.min_bytes_per_second =
        std::min(limits.min_bytes_per_second, limits.max_bytes_per_second / 2);
  }
  const bool delivered = FileDownload(context.download,
                                      {.relative_path = relative_path,
                                       .destination_folder = stage,
                                       .show = false,
                                       .signature_required = true,
                                       .trusted_keys = check.keys,
                                       .expected = listed,
                                       .keep_partial = true},
                                      limits, std::min(listed->size, settings.max_download_bytes));
  Log("stage: ", archive,
      delivered && FileExists(stage + archive) ? " fetched, signature and listing verified"
                                               : " not staged");
}

}  // namespace

void BackgroundTransfer(SystemTable& table, const UpdateContext& context) {
  Log("background transfer: checking");
  RunRelease release;
  if (FetchManifest(table, context, release) != ManifestOutcome::kRead) {
    Log("background transfer: no manifest, nothing staged");
    return;
  }
  const ReleaseCheck& check = release.Check(context);
  if (check.verdict != ReleaseVerdict::kVerified) {
    PruneStage(context.versions_folder, {}, "no verified release file");
    Log("background transfer: no verified release file, nothing staged");
    return;
  }
  if (!MarkUpdatesNeeded(table)) {
    PruneStage(context.versions_folder, {}, "nothing newer is offered");
    Log("background transfer: nothing newer");
    return;
  }
  PruneStage(context.versions_folder, OfferedArchiveNames(table), "no longer offered");
  std::error_code ec;
  std::filesystem::create_directories(PathFromUtf8(StageFolder(context.versions_folder)), ec);
  for (int entry = 0; entry < table.entry_count; ++entry) {
    if (table.update_needed[entry]) StageArchive(table, context, check, entry);
  }
  Log("background transfer: done");
}

}  // namespace tarnpro
