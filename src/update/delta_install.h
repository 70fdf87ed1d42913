// The install pass's way to an entry's new executable through a binary
// patch from the installed one, where a verified release file offers it.
#pragma once

#include <string>

#include "download/download_context.h"
#include "update/release_check.h"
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
