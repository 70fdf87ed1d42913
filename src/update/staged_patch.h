// The stage's patches: what the background transfer keeps beside a staged
// patch (the installed build it was chosen for), and the start that applies
// it without downloading, or drops it and leaves the entry's archive to the
// next background transfer.
#pragma once

#include <string>

#include "formats/release_file.h"
#include "update/release_check.h"
#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

// Writes "<patch>.source" in the stage: the delta's listed source size and
// digest, the installed build it was chosen for. Written before the patch's
// first byte, so a staged patch always has one. Raises Error on a file error.
void RecordPatchSource(const std::string& versions_folder, const ReleaseDelta& delta);

// True when the stage holds the patch whole, as the delta lists it (size and
// digest), with a record naming the delta's source. Never raises.
bool PatchStaged(const std::string& versions_folder, const ReleaseDelta& delta);

// Deletes the staged patch of the delta with its held part and its record.
void DropStagedPatch(const std::string& versions_folder, const ReleaseDelta& delta);

// DropStagedPatch for every patch the release file lists to the entry's
// version but keep (one of its deltas, or null): the stage holds at most the
// one patch the entry takes.
void DropStagedPatches(const std::string& versions_folder, const ReleaseFile& release,
                       const std::string& entry, const std::string& version,
                       const ReleaseDelta* keep);

// True when a start marked the archive (UpdateArchiveName) as the way to its
// version: a staged patch of it could not be used there.
bool ArchiveOnly(const std::string& versions_folder, const std::string& archive_name);

// The install pass's use of the stage's patch for the entry, at a start that
// downloads nothing: when the stage holds a patch to the offered version and
// the one rule (ChoosePatch) still picks it for the installed executable,
// with its source recorded as that one, it is applied into versions folder +
// entry name + ".exe", checked against this run's listing (patch, source and
// target). True then. Otherwise (the installed file changed since it was
// staged, the limits, the apply failed) every staged patch of the version is
// deleted and the log says why; unless the stage holds the version's archive
// too, the archive is marked as the way to it for the next background
// transfer. False then, as when no patch was staged at all. A disk that
// fills while it is applied is no fault of the patch: the stage is kept for
// the next start and the DiskFullError goes on to the install pass, which
// tells the user. Raises nothing else.
bool ApplyStagedPatch(const SystemTable& table, const UpdateContext& context,
                      const ReleaseCheck& check, int entry);

}  // namespace tarnpro
