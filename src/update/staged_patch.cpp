/*
 * Keeps patches in the stage folder, each with a record of the build it applies to, and turns one
 * into the new executable at install time. RecordPatchSource writes the record, PatchStaged tells
 * whether patch and record are complete, and ApplyStagedPatch uses the patch or deletes it. The
 * steps share their state through files whose names derive from the delta. When a patch fails, the
 * staged archive takes over, or a mark that ArchiveOnly finds is left.
 */
#include "update/staged_patch.h"

#include <exception>
#include <optional>

#include "base/atomic_replace.h"
#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "base/whole_file.h"
#include "download/held_part.h"
#include "release/update_layout.h"
#include "signature/crypto.h"
#include "update/background_stage.h"
#include "update/delta_install.h"

namespace tarnpro {

namespace {

// Size 1000 and digest "ab" give "1000 ab" and a line end. Records are compared as whole texts, so
// a change of format makes those already on disk stop matching.
std::string SourceRecordText(const ReleaseDelta& delta) {
  return std::to_string(delta.source_size) + " " + delta.source_hex + "\n";
}

std::string StagedPatchPath(const std::string& versions_folder, const ReleaseDelta& delta) {
  return StageFolder(versions_folder) + DeltaFileName(delta);
}

bool SourceRecorded(const std::string& versions_folder, const ReleaseDelta& delta) {
  const std::string record = StagedPatchPath(versions_folder, delta) + kPatchSourceSuffix;
  try {
    // A missing, different or unreadable record all count as not recorded, and the patch is then
    // not applied.
    return FileExists(record) && ReadWholeFile(record, 256) == SourceRecordText(delta);
  } catch (const std::exception&) {
    return false;
  }
}

// The deltas to the entry's offered version whose names stay in the stage.
template <typename Visit>
void ForEachDeltaTo(const ReleaseFile& release, const std::string& entry,
                    const std::string& version, Visit visit) {
  for (const ReleaseDelta& delta : release.deltas) {
    // PatchCanNameFiles comes before the visit because the visitors build paths from the delta,
    // some of them to delete files.
    if (delta.entry == entry && delta.to == version && PatchCanNameFiles(delta)) visit(delta);
  }
}

// Why the staged patch cannot make the new build here, "" when it can.
std::string WhyNotApplied(const DeltaInstallJob& job, const ReleaseCheck& check,
                          const UpdateContext& context, const ReleaseDelta*& chosen) {
  std::string why;
  // ChoosePatch gives the reason through why when it returns null. Later failures leave chosen
  // set, so the caller may take it as applied only when the returned text is empty.
  chosen = ChoosePatch(job, check, context, why);
  if (!chosen) return why;
  const std::string path = StagedPatchPath(context.versions_folder, *chosen);
  if (!FileExists(path))
    return "it is not the patch listed from the installed " + job.entry_name + ".exe";
  if (!SourceRecorded(context.versions_folder, *chosen))
    return "no record of the build it applies to";
  return ApplyPatch(job, *chosen, context, path);
}

}  // namespace

void RecordPatchSource(const std::string& versions_folder, const ReleaseDelta& delta) {
  // A matching record is left alone and a differing one replaced. A failed write is not caught
  // here, unlike a failed read.
  if (SourceRecorded(versions_folder, delta)) return;
  WriteFileAtomically(StagedPatchPath(versions_folder, delta) + kPatchSourceSuffix,
                      SourceRecordText(delta));
}

bool PatchStaged(const std::string& versions_folder, const ReleaseDelta& delta) {
  const std::string path = StagedPatchPath(versions_folder, delta);
  try {
    // The cheap tests come first, so the whole patch is hashed only when its record and size
    // already match.
    return SourceRecorded(versions_folder, delta) && FileSizeOf(path) == delta.patch_size &&
           HexText(Blake2b512OfFile(path)) == delta.patch_hex;
  } catch (const std::exception&) {
    return false;
  }
}

void DropStagedPatches(const std::string& versions_folder, const ReleaseFile& release,
                       const std::string& entry, const std::string& version,
                       const ReleaseDelta* keep) {
  ForEachDeltaTo(release, entry, version, [&](const ReleaseDelta& delta) {
    // Compared by address: keep must point into this release's own deltas, as a copy with equal
    // fields would not be spared. Null drops them all.
    if (&delta != keep) DropStagedPatch(versions_folder, delta);
  });
}

void DropStagedPatch(const std::string& versions_folder, const ReleaseDelta& delta) {
  const std::string path = StagedPatchPath(versions_folder, delta);
  DeleteFileIfPresent(path);
  DeleteFileIfPresent(path + kHeldPartSuffix);
  DeleteFileIfPresent(path + kHeldPartSuffix + kValidatorsSuffix);
  DeleteFileIfPresent(path + kPatchSourceSuffix);
}

bool ArchiveOnly(const std::string& versions_folder, const std::string& archive_name) {
  return FileExists(StageFolder(versions_folder) + archive_name + kArchiveOnlySuffix);
}

bool ApplyStagedPatch(const SystemTable& table, const UpdateContext& context,
                      const ReleaseCheck& check, int entry) {
  const std::string& name = table.entry_names[entry];
  const std::string& version = table.remote_version_texts[entry];
  const std::string& versions = context.versions_folder;
  bool any_staged = false;
  ForEachDeltaTo(check.release, name, version, [&](const ReleaseDelta& delta) {
    any_staged = any_staged || FileExists(StagedPatchPath(versions, delta));
  });
  // With no patch in the stage nothing is logged, deleted or marked, and the caller goes on as if
  // patches did not exist.
  if (!any_staged) return false;
  const DeltaInstallJob job = DeltaJobFor(table, context, entry);
  const ReleaseDelta* chosen = nullptr;
  const std::string why = WhyNotApplied(job, check, context, chosen);
  if (why.empty()) {
    Log("install ", name, ": staged patch ", DeltaFileName(*chosen), " applied into ", versions,
        name, ".exe, as listed");
    DropStagedPatch(versions, *chosen);
    return true;
  }
  // All patches to this version go, not just the chosen one, so the next start does not try them
  // again.
  DropStagedPatches(versions, check.release, name, version, nullptr);
  const std::string archive = UpdateArchiveName(name, version);
  if (FileExists(StageFolder(versions) + archive)) {
    Log("install ", name, ": staged patch to ", version, " not applied (", why,
        "), deleted; the staged ", archive, " follows");
    return false;
  }
  try {
    // ArchiveOnly looks only at whether the mark exists; the reason inside is for a reader. If the
    // mark cannot be written, the install result stays the same.
    WriteFileAtomically(StageFolder(versions) + archive + kArchiveOnlySuffix, why + "\n");
  } catch (const std::exception& error) {
    Log("install ", name, ": the archive-only mark not written: ", error.what());
  }
  Log("install ", name, ": staged patch to ", version, " not applied (", why,
      "), deleted; nothing installed, the next background transfer fetches ", archive);
  return false;
}

}  // namespace tarnpro
