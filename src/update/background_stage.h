// The stage of the background mode: the versions folder's "segundoplano"
// folder, holding update archives and patches a background transfer fetched
// and verified (signature and release file listing) for a later start to
// install without downloading, and the publisher's default of the mode as
// the last verified release file said it.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "formats/release_file.h"
#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

inline constexpr const char* kStageFolderName = "segundoplano";

// The stage folder below the versions folder, with its final separator.
std::string StageFolder(const std::string& versions_folder);

// Beside a staged patch, "<patch>.source": the size and digest of the
// installed executable it was chosen for.
inline constexpr const char* kPatchSourceSuffix = ".source";
// Beside an entry's archive name, "<archive>.nopatch": a staged patch of that
// version could not be used at a start, so its archive is fetched instead.
inline constexpr const char* kArchiveOnlySuffix = ".nopatch";

// True when the stage holds at least one whole archive or patch.
bool StageHoldsUpdates(const std::string& versions_folder);

// Deletes every file of the stage whose name is not among keep (the staged
// archives and patches of versions still offered) and does not belong to one
// (its held part, held_part.h, its source record or its archive-only mark);
// each deletion is logged with why.
void PruneStage(const std::string& versions_folder, const std::set<std::string>& keep,
                const std::string& why);

// The archive names (UpdateArchiveName) of the entries marked update_needed,
// and the names (DeltaFileName) of the patches the release file lists to
// their versions.
std::set<std::string> OfferedStageNames(const SystemTable& table, const ReleaseFile& release);

// Moves the staged archive of the entry's offered version into the versions
// folder when it is there and has exactly the size and digest this run's
// verified release file lists for it; a staged file that does not is
// deleted. True when the versions folder now holds it, as the download would
// have left it.
bool TakeStagedArchive(const SystemTable& table, const UpdateContext& context,
                       const std::optional<ExpectedContent>& listed, int entry);

// The background mode in force: the shop's SEGUNDOPLANO when set, else the
// publisher's default as remembered from the last verified release file,
// else off. Logs which decided.
bool BackgroundModeInForce(const std::optional<bool>& setting, const std::string& versions_folder);

// Remembers the verified release file's default (none: off) for the next
// start, which decides before any request. Never raises.
void RememberBackgroundDefault(const std::string& versions_folder, const ReleaseFile& release);

}  // namespace tarnpro
