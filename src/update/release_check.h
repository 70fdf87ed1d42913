// The launcher's use of the signed release file: whether a manifest may be
// read, whether a dependency file may be fetched, which entries the rollout
// offers to this installation, and what the state file keeps of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/release_file.h"
#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

enum class ReleaseVerdict {
  kNone,      // none published, none required: the manifest is used unsigned
  kVerified,  // signed by a trusted key, listing its signer, serial not behind
  kRefused,   // nothing it covers is installed or fetched
};

struct ReleaseCheck {
  ReleaseVerdict verdict = ReleaseVerdict::kNone;
  ReleaseFile release;  // when verified
  // The keys that verify the run's signed downloads: the verified release
  // file's (the listed and the announced ones), else the settings' public key.
  std::vector<std::string> keys;
  std::string reason;  // for the log
};

// Fetches the remote update folder's release file and its signature into
// memory and checks them against the keys this installation trusts (its
// state file's, else the settings' public key) and the highest serial it
// stored. A release file is required once a serial is stored, or when the
// settings ask for signed releases. When it verifies: logs it as stale when
// it is older than the settings' number of days (the shop's clock decides
// nothing else) and stores its serial and keys in the state file. Never
// raises.
ReleaseCheck CheckRelease(const UpdateContext& context);

// The release check of one run: made at its first need (a missing dependency
// file or a delivered manifest) and the same for the rest of the run, so the
// release file is fetched once.
class RunRelease {
 public:
  const ReleaseCheck& Check(const UpdateContext& context);

 private:
  std::optional<ReleaseCheck> check_;
};

// The manifest fetch's check of a delivered manifest: true when it may be
// read (the run's release check then says whether a verified release file
// came with it). False, with one line in the log that says why, when the
// release file was refused or does not list the manifest with its size and
// digest.
bool ReleaseAllowsManifest(const UpdateContext& context, RunRelease& release,
                           const std::string& manifest_path);

// Clears the remote version text of every entry that the release file does
// not offer to this installation: a halted version, or a rollout percentage
// not above the installation's bucket (drawn once and stored). A forced
// update ignores the percentage but not a halt.
void ApplyRollout(SystemTable& table, const UpdateContext& context, const ReleaseFile& release);

// What a verified release file says the file at relative_path (below the
// update base URL) must be, with the bytes it held in the publication being
// replaced; nullopt when the check did not verify or the file is not listed.
std::optional<ExpectedContent> ListedContent(const ReleaseCheck& check,
                                             const std::string& relative_path);

// The start-up's download of a missing dependency file into the base folder
// (the job names it), signed files verified by the run's release keys. A
// verified release file must list the file, which must then match its size
// and digest before it takes its name; a refused one fetches nothing. The
// file (with the release check when this is its first need) gets one
// TEMPOVERIFICACAO.
void DownloadDependency(const UpdateContext& context, RunRelease& release, DownloadJob job);

}  // namespace tarnpro
