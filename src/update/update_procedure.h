// The check for newer versions of the suite and their installation.
#pragma once

#include <string>

#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

class RunRelease;

// How the update procedure ended.
enum class UpdateOutcome {
  kNoInternet,
  kManifestNotArrived,  // the user was told
  kReleaseRefused,      // the manifest arrived, its release file did not pass
  kNothingNewer,
  kConsentRefused,
  kSuiteInUse,  // the user was told
  kDiskFull,    // the manifest could not be written; the user was told
  kInstallPassDone,
};

// True when the launch routine follows: every end but a manifest that did
// not arrive and a suite executable in use.
bool LaunchFollows(UpdateOutcome outcome);

// One lower-case word for the outcome, as the installation's requests tell
// it to the update server: offline, nomanifest, refused, current, declined,
// inuse, installed.
const char* UpdateOutcomeWord(UpdateOutcome outcome);

// Sets the remote version numbers and marks every entry whose published
// version is newer than the installed one, or taken back from it (logging
// each); true when any is.
bool MarkUpdatesNeeded(SystemTable& table);

// Reachability, manifest, decision, consent, in-use pass and install pass;
// the caller runs the launch routine where the outcome asks for it. The
// release file is checked through the run's release check. Where a verified
// release file offers a patch from an installed executable, the install pass
// fetches that patch instead of the archive (falling back to the archive when
// anything about the patch fails), and an archive it lists must match its
// listed size and digest. Raises Error for what it does not foresee (a
// damaged archive, an entry that cannot be written, a settings file that
// cannot be written). With context.from_stage: no reachability probe, the
// stage pruned to what this run's verified release file still offers, and
// the install pass applies the staged patches (ApplyStagedPatch) or takes the
// staged archives instead of any download.
UpdateOutcome UpdateProcedure(SystemTable& table, const UpdateContext& context,
                              RunRelease& release);

}  // namespace tarnpro
