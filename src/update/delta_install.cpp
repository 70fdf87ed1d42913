/*
 * Replaces an installed executable's full download with a smaller patch when the release lists one
 * made from exactly that file. InstallThroughDelta asks ChoosePatch for a listing, fetches the
 * patch into the versions folder, has ApplyPatch build the new executable there, and removes the
 * patch whatever the outcome. Failures travel as text: a null listing comes with a filled why, and
 * from the fetch and apply steps an empty string means success. The chosen listing is a pointer
 * into the caller's ReleaseCheck, which must outlive its use.
 */
#include "update/delta_install.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "download/file_download.h"
#include "release/update_layout.h"
#include "signature/crypto.h"
#include "update/delta_apply.h"
#include "update/zip_unpack_room.h"

namespace tarnpro {

namespace {

// Hex that does not decode gives an empty digest here instead of an exception.
FileContent Listed(std::int64_t size, const std::string& hex) {
  return {size, BytesOfHex(hex).value_or("")};
}

// The patch to the version from the installed file, or why there is none.
const ReleaseDelta* PatchForInstalled(const DeltaInstallJob& job, const ReleaseFile& release,
                                      std::string& why) {
  // This first pass reads only the list, so a release with no patch to this version is turned down
  // before the installed file is sized or hashed.
  bool any = false;
  for (const ReleaseDelta& delta : release.deltas) {
    any = any || (delta.entry == job.entry_name && delta.to == job.version_text);
  }
  if (!any) {
    why = "none published to " + job.version_text;
    return nullptr;
  }
  const std::optional<std::int64_t> size = FileSizeOf(job.installed_path);
  if (!size) {
    why = "no installed " + job.entry_name + ".exe to patch";
    return nullptr;
  }
  std::string digest;
  // Hashing can throw, for instance on a read error. It is caught here because InstallThroughDelta
  // calls ChoosePatch outside its own try block.
  try {
    digest = DigestHexOfFile(job.installed_path);
  } catch (const std::exception& error) {
    why = error.what();
    return nullptr;
  }
  // The executable-aware patch where one is listed beside the plain one.
  const ReleaseDelta* found = nullptr;
  // Size and digest must both match, since a patch fits only the exact bytes it was made from.
  // Formats other than 1 and 2 are passed over, and the strict comparison keeps the first of
  // equals: matching listings with formats 1, 3, 2, 2 give the third one.
  for (const ReleaseDelta& delta : release.deltas) {
    if (delta.entry == job.entry_name && delta.to == job.version_text &&
        delta.source_size == *size && delta.source_hex == digest &&
        (delta.format == 1 || delta.format == 2) && (!found || delta.format > found->format)) {
      found = &delta;
    }
  }
  if (found) return found;
  why = "none from the installed " + job.entry_name + ".exe (another build)";
  return nullptr;
}

// The archive's limits, before a byte of the patch is fetched: the file it
// makes as the archive's stated unpacked size, with the patch and the copy
// that follows beside it on the versions folder's drive.
bool PatchFitsLimits(const DeltaInstallJob& job, const ReleaseDelta& delta,
                     const UpdateContext& context) {
  // Negative sizes become 0 before the cast; -1 would otherwise turn into 18446744073709551615.
  // Two clamped values also cannot overflow when added below.
  const auto target = static_cast<std::uint64_t>(std::max<std::int64_t>(delta.target_size, 0));
  const auto patch = static_cast<std::uint64_t>(std::max<std::int64_t>(delta.patch_size, 0));
  // For a target of 10 MB and a patch of 1 MB, the room asked for beside the target is 11 MB, or 1
  // MB for the launcher's own entry, which needs no second copy.
  const bool copies = job.entry_name != context.launcher_entry_name;
  return UpdateFitsLimits(job.entry_name, "patch makes", target, patch + (copies ? target : 0),
                          context.versions_folder, context.download.settings.max_download_bytes);
}

// Downloads and applies the patch; "" when the target is in place, else why.
std::string FetchAndApply(const DeltaInstallJob& job, const ReleaseDelta& delta,
                          const UpdateContext& context, const DownloadContext& archives,
                          const std::string& patch_name) {
  const std::string& versions = context.versions_folder;
  const std::string patch_path = versions + patch_name;
  // No separate signature is asked for, because the size and digest expected here come from the
  // release listing that ChoosePatch accepted only as verified.
  const bool delivered = FileDownload(
      archives,
      {.relative_path = context.remote_update_folder + patch_name,
       .destination_folder = versions,
       .show = true,
       .signature_required = false,
       .expected = ExpectedContent{delta.patch_size, BytesOfHex(delta.patch_hex).value_or("")},
       .budget = job.budget});
  if (!delivered) return "the patch is not the listed one, deleted";
  if (!FileExists(patch_path)) return "the patch did not arrive";
  return ApplyPatch(job, delta, context, patch_path);
}

}  // namespace

DeltaInstallJob DeltaJobFor(const SystemTable& table, const UpdateContext& context, int entry,
                            TransferBudget* budget) {
  // The entry number indexes three parallel lists and must be valid in each. The path is joined
  // without adding separators, so the folder strings must bring their own. The budget stays the
  // caller's and has to outlive the job.
  const std::string& name = table.entry_names[entry];
  return {name, context.base_folder + table.install_subfolders[entry] + name + ".exe",
          table.remote_version_texts[entry], budget};
}

bool PatchCanNameFiles(const ReleaseDelta& delta) {
  // The source version becomes part of a path, so it is vetted first. Measuring the longer partial
  // name covers the finished name too.
  return IsSafeVersionText(delta.from) &&
         PartialPathOf(DeltaFileName(delta)).size() <= kMaxFileNameBytes;
}

const ReleaseDelta* ChoosePatch(const DeltaInstallJob& job, const ReleaseCheck& check,
                                const UpdateContext& context, std::string& why) {
  // Repeated here although InstallThroughDelta tests it as well, because other callers may come
  // straight to this function.
  if (check.verdict != ReleaseVerdict::kVerified) {
    why = "no verified release file";
    return nullptr;
  }
  // A null result falls through both tests below with the reason PatchForInstalled already gave.
  const ReleaseDelta* delta = PatchForInstalled(job, check.release, why);
  if (delta && !PatchCanNameFiles(*delta)) {
    why = "the listed source version cannot name a file";
    return nullptr;
  }
  if (delta && !PatchFitsLimits(job, *delta, context)) {
    why = "the file it makes is over the archive's limits";
    return nullptr;
  }
  return delta;
}

std::string ApplyPatch(const DeltaInstallJob& job, const ReleaseDelta& delta,
                       const UpdateContext& context, const std::string& patch_path) {
  return ApplyDeltaFile({.source_path = job.installed_path,
                         .patch_path = patch_path,
                         .target_path = context.versions_folder + job.entry_name + ".exe",
                         .patch = Listed(delta.patch_size, delta.patch_hex),
                         .source = Listed(delta.source_size, delta.source_hex),
                         .target = Listed(delta.target_size, delta.target_hex)});
}

bool InstallThroughDelta(const DeltaInstallJob& job, const ReleaseCheck& check,
                         const UpdateContext& context, const DownloadContext& archives) {
  // Only a verified release file's digests make a patch safe to apply.
  if (check.verdict != ReleaseVerdict::kVerified) return false;
  std::string why;
  const ReleaseDelta* delta = ChoosePatch(job, check, context, why);
  if (!delta) {
    Log("delta: ", job.entry_name, ": ", why, ", the whole archive follows");
    return false;
  }
  // Both names are worked out before the try block so that the cleanup after it can reach them
  // even when the fetch throws.
  const std::string patch_name = DeltaFileName(*delta);
  const std::string patch_path = context.versions_folder + patch_name;
  try {
    why = FetchAndApply(job, *delta, context, archives, patch_name);
  } catch (const std::exception& error) {
    why = error.what();
  }
  // Runs after success as well, when the patch is spent. The partial name is cleared too, since a
  // download may have stopped before the file took its final name.
  DeleteFileIfPresent(patch_path);
  DeleteFileIfPresent(PartialPathOf(patch_path));
  if (!why.empty()) {
    Log("delta: ", job.entry_name, " ", delta->from, " -> ", delta->to, ": ", why,
        ", the whole archive follows");
    return false;
  }
  Log("delta: ", job.entry_name, " ", delta->from, " -> ", delta->to, ": ", delta->patch_size,
      " bytes patched into ", context.versions_folder, job.entry_name, ".exe, as listed");
  return true;
}

}  // namespace tarnpro
