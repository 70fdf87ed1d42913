// The version manifest "versao.txt": one version text per line, in system
// table order, fetched from the remote update folder into the versions folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/manifest_lines.h"
#include "formats/release_file.h"
#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

inline constexpr const char* kDefaultDownloadTitle = "Baixando atualizações.....";
inline constexpr const char* kManifestDownloadTitle = "Procurando por atualizações.....";
inline constexpr int kManifestAttempts = 5;
// Deletes an earlier manifest and its partial file, sets the default download
// title of the context's downloads, and downloads the manifest in up to five attempts (300 ms
// apart), each within the deadline of the settings and kMaxManifestBytes. On success stores the
// first entry_count lines as the remote version texts and returns true. A delivered manifest
// counts only when the release check allows it (ReleaseAllowsManifest); the rollout of a verified
// release file then clears the entries it does not offer (ApplyRollout). After the fifth failure
// shows "Não foi possível verificar atualizações" / "Erro" and returns false. Raises Error when a
// fetched manifest cannot be read. When verified_release is given, it receives the verified
// release file that allowed the manifest (nullopt when none was published and none required).
bool FetchManifest(SystemTable& table, UpdateContext& context,
                   std::optional<ReleaseFile>* verified_release = nullptr);

}  // namespace tarnpro
