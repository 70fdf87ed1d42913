// The version manifest "versao.txt": one version text per line, in system
// table order, fetched from the remote update folder into the versions folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnpro {

class Tfprincipal;

inline constexpr const char* kManifestName = "versao.txt";
inline constexpr const char* kDefaultDownloadTitle = "Baixando atualizações.....";
inline constexpr const char* kManifestDownloadTitle = "Procurando por atualizações.....";
inline constexpr int kManifestAttempts = 5;
// A manifest is a few short lines; a larger answer is not one and is never
// delivered (nor read).
inline constexpr std::int64_t kMaxManifestBytes = 64 * 1024;

// The lines of a manifest's bytes: a line ends at LF, CR or CR LF, the last
// needs no end, Ctrl-Z (26) ends the text, nothing is trimmed.
std::vector<std::string> ManifestLines(const std::string& bytes);

// Deletes an earlier manifest and its partial file, sets the default download
// title, and downloads the manifest in up to five attempts (300 ms apart),
// each within the deadline of the settings and kMaxManifestBytes.
// On success stores the first entry_count lines as the remote version texts
// and returns true. After the fifth failure shows "Não foi possível verificar
// atualizações" / "Erro" and returns false. Raises Error when a fetched
// manifest cannot be read.
bool FetchManifest(Tfprincipal& window);

}  // namespace tarnpro
