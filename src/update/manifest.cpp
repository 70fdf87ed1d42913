#include "update/manifest.h"

#include <fstream>
#include <optional>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "download/file_download.h"
#include "state/uprincipal.h"
#include "syscheck/message_boxes.h"
#include "formats/version_numbers.h"
#include "update/release_check.h"

namespace tarnpro {

namespace {

// The first max_bytes bytes of the file.
std::string ReadFileStart(const std::string& path, std::int64_t max_bytes) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw Error("Não foi possível ler o arquivo: " + path);
  std::string text(static_cast<std::size_t>(max_bytes), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) throw Error("Não foi possível ler o arquivo: " + path);
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

void ReadManifest(Tfprincipal& window, const std::string& path) {
  const std::vector<std::string> lines = ManifestLines(ReadFileStart(path, kMaxManifestBytes));
  Log("manifest: ", lines.size(), " lines read");
  for (size_t index = 0; index < lines.size(); ++index) {
    Log("manifest line ", index + 1, ": \"", TextForMessage(lines[index]), "\"");
    if (index < static_cast<size_t>(window.entry_count)) {
      window.remote_version_texts[index] = lines[index];
    }
  }
}

}  // namespace

bool FetchManifest(Tfprincipal& window) {
  const std::string manifest = window.versions_folder + kManifestName;
  const std::string partial = manifest + ".part";
  DeleteFileIfPresent(manifest);
  DeleteFileIfPresent(partial);
  window.default_download_title = kDefaultDownloadTitle;

  for (int attempt = 0; attempt < kManifestAttempts; ++attempt) {
    const bool completed = FileDownload(
        window, window.remote_update_folder + kManifestName, window.versions_folder,
        kManifestDownloadTitle, true, SmallFileTransferLimits(window.settings), kMaxManifestBytes);
    window.services().sleeper->Sleep(300);
    Log("manifest attempt ", attempt + 1, ": ", FileExists(manifest) ? "received" : "not received");
    std::optional<ReleaseFile> release;
    if (completed && FileExists(manifest)) {
      if (ReleaseAllowsManifest(window, manifest, release)) {
        ReadManifest(window, manifest);
        if (release) ApplyRollout(window, *release);
        return true;
      }
      DeleteFileIfPresent(manifest);
    }
    DeleteFileIfPresent(partial);
  }
  WarningMessage(window.view(), msg::kCannotCheckUpdates, msg::kCannotCheckUpdatesCaption);
  return false;
}

}  // namespace tarnpro
