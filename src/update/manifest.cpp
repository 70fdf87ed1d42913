#include "update/manifest.h"

#include <fstream>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "download/file_download.h"
#include "formats/version_numbers.h"
#include "update/background_stage.h"
#include "update/release_check.h"
#include "update/release_revert.h"
#include "update/update_notices.h"

namespace tarnpro {

namespace {

// The first max_bytes bytes of the file.
std::string ReadFileStart(const std::string& path, std::int64_t max_bytes) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw Error("Não foi possível ler o arquivo: " + path);
  std::string text(static_cast<std::size_t>(max_bytes), '\0');
  // A file shorter than the buffer sets the end and fail flags but not bad, so it is no error.
  // gcount then gives the length to keep.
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
    // Lines beyond the table's entries are logged and ignored. With fewer lines than entries, the
    // remaining texts keep their earlier values.
    if (index < static_cast<size_t>(table.entry_count)) {
      table.remote_version_texts[index] = lines[index];
    }
  }
}

}  // namespace

ManifestOutcome FetchManifest(SystemTable& table, const UpdateContext& unbounded,
                              RunRelease& release) {
  // The attempts and the release file share one budget, so a server that
  // accepts and never answers holds the start-up for that long at most.
  const TimeBudget budget(unbounded.download.settings.check_budget_ms);
  DownloadContext download = unbounded.download;
  download.budget = &budget;
  const UpdateContext context = ThroughDownload(unbounded, download);
  const std::string manifest = context.versions_folder + kManifestName;
  const std::string partial = PartialPathOf(manifest);
  DeleteFileIfPresent(manifest);
  DeleteFileIfPresent(partial);

  for (int attempt = 0; attempt < kManifestAttempts; ++attempt) {
    if (budget.Spent()) {
      Log("manifest: TEMPOVERIFICACAO of ", budget.budget_ms(), " ms spent after ", attempt,
          " attempts");
      break;
    }
    // The manifest only names versions; the archives it names are signed.
    const DownloadJob job{.relative_path = context.remote_update_folder + kManifestName,
                          .destination_folder = context.versions_folder,
                          .title = DownloadTitle::kUpdateCheck,
                          .show = true,
                          .signature_required = false};
    const bool completed =
        FileDownload(context.download, job, SmallFileTransferLimits(context.download.settings),
                     kMaxManifestBytes);
    context.services.sleeper->Sleep(300);
    Log("manifest attempt ", attempt + 1, ": ", FileExists(manifest) ? "received" : "not received");
    if (completed && FileExists(manifest)) {
      const bool allowed = ReleaseAllowsManifest(context, release, manifest);
      if (budget.Spent() && release.Check(context).verdict != ReleaseVerdict::kVerified) {
        // The release file may have been cut by the budget: what it says is
        // not known, so neither is what the manifest offers.
        Log("manifest: TEMPOVERIFICACAO of ", budget.budget_ms(),
            " ms spent while the release file was fetched");
        DeleteFileIfPresent(manifest);
        DeleteFileIfPresent(partial);
        break;
      }
      if (!allowed) {
        DeleteFileIfPresent(manifest);
        DeleteFileIfPresent(partial);
        return ManifestOutcome::kReleaseRefused;
      }
      ReadManifest(table, manifest);
      const ReleaseCheck& check = release.Check(context);
      if (check.verdict == ReleaseVerdict::kVerified) {
        ApplyRollout(table, context, check.release);
        ApplyRevert(table, check.release);
        RememberBackgroundDefault(context.versions_folder, check.release);
      }
      return ManifestOutcome::kRead;
    }
    DeleteFileIfPresent(partial);
  }
  // A start with staged archives goes on to the installed programs.
  if (!context.from_stage) context.services.notices->CannotCheckUpdates();
  return ManifestOutcome::kNotArrived;
}

}  // namespace tarnpro
