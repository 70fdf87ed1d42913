#include "update/background_transfer.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "download/download_request.h"
#include "download/file_download.h"
#include "release/update_layout.h"
#include "signature/crypto.h"
#include "update/background_stage.h"
#include "update/delta_install.h"
#include "update/manifest.h"
#include "update/release_check.h"
#include "update/staged_patch.h"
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

// The file fetched into the stage through the usual download, at most
// TAXAMAXIMA bytes a second, its part kept across runs; signed by one of
// the keys when given. True when it took its name there, which only a whole
// file as listed (and signed) does.
bool FetchIntoStage(const UpdateContext& context, const std::string& relative_path,
                    const ExpectedContent& listed, const std::vector<std::string>* keys,
                    TransferBudget& budget) {
  const DownloadSettings& settings = context.download.settings;
  TransferLimits limits = FileTransferLimits(settings);
  limits.max_bytes_per_second = settings.max_bytes_per_second;
  // A cap below the minimum rate would cut every transfer it slows down.
  if (limits.max_bytes_per_second > 0) {
    limits.min_bytes_per_second =
        std::min(limits.min_bytes_per_second, limits.max_bytes_per_second / 2);
  }
  const std::string stage = StageFolder(context.versions_folder);
  const bool delivered = FileDownload(context.download,
                                      {.relative_path = relative_path,
                                       .destination_folder = stage,
                                       .show = false,
                                       .signature_required = keys != nullptr,
                                       .trusted_keys = keys ? *keys : std::vector<std::string>{},
                                       .expected = listed,
                                       .budget = &budget,
                                       .keep_partial = true},
                                      limits, std::min(listed.size, settings.max_download_bytes));
  return delivered && FileExists(stage + FileNamePart(relative_path));
}

// The patch the foreground would take from the installed executable, fetched
// into the stage and checked against its listing; false when there is none
// or it did not arrive whole and as listed (the archive follows).
bool StagePatch(const SystemTable& table, const UpdateContext& context, const ReleaseCheck& check,
                int entry, TransferBudget& budget) {
  const std::string& name = table.entry_names[entry];
  const std::string& version = table.remote_version_texts[entry];
  const std::string& versions = context.versions_folder;
  if (ArchiveOnly(versions, UpdateArchiveName(name, version))) {
    Log("stage: ", name, ": a staged patch to ", version,
        " could not be used at a start, the archive follows");
    return false;
  }
  std::string why;
  const ReleaseDelta* delta = ChoosePatch(DeltaJobFor(table, context, entry), check, context, why);
  // The stage holds at most the one patch the entry takes now.
  DropStagedPatches(versions, check.release, name, version, delta);
  if (!delta) {
    Log("stage: ", name, ": no patch (", why, "), the archive follows");
    return false;
  }
  const std::string patch = DeltaFileName(*delta);
  if (PatchStaged(versions, *delta)) {
    Log("stage: ", patch, " already staged");
    return true;
  }
  Log("stage: ", patch, " fetching ", delta->patch_size, " bytes, for the installed build ",
      delta->source_hex.substr(0, 16));
  bool staged = false;
  try {
    RecordPatchSource(versions, *delta);
    // Patches are vouched for by their listing in the signed release file,
    // as in the foreground.
    staged = FetchIntoStage(
        context, context.remote_update_folder + patch,
        ExpectedContent{delta->patch_size, BytesOfHex(delta->patch_hex).value_or("")}, nullptr,
        budget);
  } catch (const std::exception& error) {
    why = error.what();
  }
  if (staged) {
    Log("stage: ", patch, " fetched, listing verified");
    return true;
  }
  DropStagedPatch(versions, *delta);
  Log("stage: ", patch, " not staged", why.empty() ? "" : " (" + why + ")",
      ", the archive follows");
  return false;
}

// The entry's patch where one is offered from the installed executable,
// else its archive, staged.
void StageEntry(const SystemTable& table, const UpdateContext& context, const ReleaseCheck& check,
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
  if (AlreadyStaged(StageFolder(context.versions_folder) + archive, *listed)) {
    Log("stage: ", archive, " already staged");
    return;
  }
  // The patch and the archive after it share one budget, as in the foreground.
  TransferBudget budget;
  if (StagePatch(table, context, check, entry, budget)) return;
  Log("stage: ", archive, " fetching ", listed->size, " bytes");
  const bool staged = FetchIntoStage(context, relative_path, *listed, &check.keys, budget);
  Log("stage: ", archive, staged ? " fetched, signature and listing verified" : " not staged");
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
  PruneStage(context.versions_folder, OfferedStageNames(table, check.release), "no longer offered");
  std::error_code ec;
  std::filesystem::create_directories(PathFromUtf8(StageFolder(context.versions_folder)), ec);
  for (int entry = 0; entry < table.entry_count; ++entry) {
    if (table.update_needed[entry]) StageEntry(table, context, check, entry);
  }
  Log("background transfer: done");
}

}  // namespace tarnpro
