// The install pass's way to an entry's new executable through a binary
// patch from the installed one, where a verified release file offers it.
#pragma once

#include <string>

#include "download/download_context.h"
#include "update/release_check.h"
#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

struct DeltaInstallJob {
  std::string entry_name;
  std::string installed_path;  // the executable the shop runs now
  std::string version_text;    // the version being installed
  // The entry's one budget of resumes and redirects, which the archive that
  // may follow draws on too; null for one of the patch's own.
  TransferBudget* budget = nullptr;
};

// The job of the table's entry: its installed executable (base folder +
// install subfolder + entry name + ".exe") and its offered version text.
DeltaInstallJob DeltaJobFor(const SystemTable& table, const UpdateContext& context, int entry,
                            TransferBudget* budget = nullptr);

// True when the delta's source version can be part of its file name and that
// name, with ".part" after it, is one file name.
bool PatchCanNameFiles(const ReleaseDelta& delta);

// The one rule of which patch the entry takes, for the install pass and the
// background transfer alike: the patch the verified release check lists to
// the job's version from the installed file's exact size and digest (the
// executable-aware format where both are listed), whose source version can
// name a file and whose target fits the archive's limits (TAMANHOMAXIMO, and
// room on the versions folder's drive for the target, the patch and, but for
// the launcher's own entry, the copy). Null with why otherwise. Hashes the
// installed file; never raises.
const ReleaseDelta* ChoosePatch(const DeltaInstallJob& job, const ReleaseCheck& check,
                                const UpdateContext& context, std::string& why);

// Applies the patch file at patch_path to the installed file into versions
// folder + entry name + ".exe", checked at every step against the delta's
// listing (ApplyDeltaFile): "" when that file is now the listed target, else
// why. Memory: fixed buffers, whatever the sizes. Raises only DiskFullError.
std::string ApplyPatch(const DeltaInstallJob& job, const ReleaseDelta& delta,
                       const UpdateContext& context, const std::string& patch_path);

// When the run's verified release check lists a patch to the version from
// the installed file's exact size and digest: downloads it through archives
// into the versions folder (the download window, resumes, capped at its
// listed size, its listed digest checked before it takes its name), applies
// it to the installed file into versions folder + entry name + ".exe" and
// checks the result against the listed target. True when that file is now the
// listed target. Otherwise false, with one support log line "delta: <reason>"
// (none when the release file was not verified): the patch and what was made
// of it are deleted, and the caller fetches the whole archive. Raises nothing
// a failed patch causes.
bool InstallThroughDelta(const DeltaInstallJob& job, const ReleaseCheck& check,
                         const UpdateContext& context, const DownloadContext& archives);

}  // namespace tarnpro
