// The launcher's use of the signed release file: whether a manifest may be
// read, whether a dependency file may be fetched, which entries the rollout
// offers to this installation, and what the state file keeps of it.
#pragma once

#include <optional>
#include <string>

#include "formats/release_file.h"
#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

enum class ReleaseVerdict {
  kNone,      // none published, none required: the manifest is used unsigned
  kVerified,  // signed by a trusted key, listing its signer, serial not behind
  kRefused,   // handled like a manifest that did not arrive
};

struct ReleaseCheck {
  ReleaseVerdict verdict = ReleaseVerdict::kNone;
  ReleaseFile release;  // when verified
  std::string reason;   // for the log
};

// Fetches the remote update folder's release file and its signature into
// memory and checks them against the keys this installation trusts (its
// state file's, else the settings' public key) and the highest serial it
// stored. A release file is required once a serial is stored, or when the
// settings ask for signed releases. When it verifies: logs it as stale when
// it is older than the settings' number of days (the shop's clock decides
// nothing else), stores its serial and keys (the listed and the announced
// ones) in the state file and makes them the keys of the context's downloads.
// Never raises.
ReleaseCheck CheckRelease(UpdateContext& context);

// The manifest fetch's check of a delivered manifest: true when it may be
// read, with release set to the verified release file (or empty when none is
// published and none required). False (the log says why) when the release
// file was refused or does not list the manifest with its size and digest.
bool ReleaseAllowsManifest(UpdateContext& context, const std::string& manifest_path,
                           std::optional<ReleaseFile>& release);

// Clears the remote version text of every entry that the release file does
// not offer to this installation: a halted version, or a rollout percentage
// not above the installation's bucket (drawn once and stored). A forced
// update ignores the percentage but not a halt.
void ApplyRollout(SystemTable& table, const UpdateContext& context, const ReleaseFile& release);

// The start-up's download of a missing dependency file into the base folder
// (the job names it). The release file is checked at the first call of the
// run (kept in release). A verified one must list the file, which must then
// match its size and digest before it takes its name; a refused one fetches
// nothing.
void DownloadDependency(UpdateContext& context, std::optional<ReleaseCheck>& release,
                        DownloadJob job);

}  // namespace tarnpro
