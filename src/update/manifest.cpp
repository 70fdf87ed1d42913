#include "update/manifest.h"

#include <fstream>
#include <optional>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "download/file_download.h"
#include "formats/version_numbers.h"
#include "syscheck/message_boxes.h"
#include "update/release_check.h"
#include "update/release_revert.h"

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

void ReadManifest(SystemTable& table, const std::string& path) {
  const std::vector<std::string> lines = ManifestLines(ReadFileStart(path, kMaxManifestBytes));
  Log("manifest: ", lines.size(), " lines read");
  for (size_t index = 0; index < lines.size(); ++index) {
    Log("manifest line ", index + 1, ": \"", TextForMessage(lines[index]), "\"");
    if (index < static_cast<size_t>(table.entry_count)) {
      table.remote_version_texts[index] = lines[index];
    }
  }
}

}  // namespace

bool FetchManifest(SystemTable& table, UpdateContext& context) {
  const std::string manifest = context.versions_folder + kManifestName;
  const std::string partial = manifest + ".part";
  DeleteFileIfPresent(manifest);
  DeleteFileIfPresent(partial);
  context.download.default_title = kDefaultDownloadTitle;

  for (int attempt = 0; attempt < kManifestAttempts; ++attempt) {
    // The manifest only names versions; the archives it names are signed.
    const DownloadJob job{.relative_path = context.remote_update_folder + kManifestName,
                          .destination_folder = context.versions_folder,
                          .title = kManifestDownloadTitle,
                          .show = true,
                          .signature_required = false};
    const bool completed =
        FileDownload(context.download, job, SmallFileTransferLimits(context.download.settings),
                     kMaxManifestBytes);
    context.sleeper->Sleep(300);
    Log("manifest attempt ", attempt + 1, ": ", FileExists(manifest) ? "received" : "not received");
    std::optional<ReleaseFile> release;
    if (completed && FileExists(manifest)) {
      if (ReleaseAllowsManifest(context, manifest, release)) {
        ReadManifest(table, manifest);
        if (release) {
          ApplyRollout(table, context, *release);
          ApplyRevert(table, *release);
        }
        return true;
      }
      DeleteFileIfPresent(manifest);
    }
    DeleteFileIfPresent(partial);
  }
  WarningMessage(*context.view, msg::kCannotCheckUpdates, msg::kCannotCheckUpdatesCaption);
  return false;
}

}  // namespace tarnpro
