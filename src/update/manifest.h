// The version manifest "versao.txt": one version text per line, in system
// table order, fetched from the remote update folder into the versions folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/manifest_lines.h"
#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

inline constexpr int kManifestAttempts = 5;

class RunRelease;

enum class ManifestOutcome {
  kRead,            // the remote version texts are set
  kNotArrived,      // five attempts failed; the user was told
  kReleaseRefused,  // it arrived, but its release file was refused
};

// Deletes an earlier manifest and its partial file and downloads the manifest in up to five
// attempts (300 ms apart), each within the deadline of the settings and kMaxManifestBytes, all
// of them and the release file within one budget (TEMPOVERIFICACAO): once it is spent, or spent
// before the release file verified, the manifest counts as not arrived. A
// delivered manifest counts only when the run's release check allows it (ReleaseAllowsManifest):
// then the first entry_count lines become the remote version texts, the rollout of a verified
// release file clears the entries it does not offer (ApplyRollout), and kRead is returned. A
// refused release file ends the attempts at once (kReleaseRefused, no box: the user cannot act
// on it). After the fifth failure (or the budget) shows "Não foi possível verificar
// atualizações" / "Erro", except for a start installing from the stage, and returns kNotArrived.
// Raises Error when a fetched manifest cannot be read.
ManifestOutcome FetchManifest(SystemTable& table, const UpdateContext& context,
                              RunRelease& release);

}  // namespace tarnpro
