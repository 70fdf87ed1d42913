// A release taken back. A verified release file may carry "revert ENTRY
// VERSION" beside the manifest's line VERSION for the entry: the publisher
// halted the newer versions and went back to that one. It is offered, older
// as it is, to the installations a halted version reached, and as a way back
// only: nowhere else does an older version install.
#pragma once

#include "formats/release_file.h"
#include "update/system_table.h"

namespace tarnpro {

// Decides, after the rollout was applied, for each entry under a standing
// revert (a revert line naming the entry's published version): an
// installation whose version is newer than it by the update decision's test
// and halted by the release file is taken back (the published version stays,
// taken_back is set); every other installation has the published version
// cleared, so that the revert reaches no shop that the halted versions did
// not reach, except one whose executable is missing or has no version, which
// gets it as any published version. A revert line that does not name the
// manifest's line is ignored. Every decision is logged with both versions.
void ApplyRevert(SystemTable& table, const ReleaseFile& release);

// True when ApplyRevert took the entry back to its published version.
bool TakenBack(const SystemTable& table, int entry);

}  // namespace tarnpro
