#include "update/update_procedure.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "config/settings_file.h"
#include "download/download_request.h"
#include "download/file_download.h"
#include "formats/version_numbers.h"
#include "formats/zip_reader.h"
#include "release/update_layout.h"
#include "syscheck/process_check.h"
#include "syscheck/reachability.h"
#include "update/background_stage.h"
#include "update/delta_install.h"
#include "update/file_copy.h"
#include "update/manifest.h"
#include "update/release_check.h"
#include "update/release_revert.h"
#include "update/staged_patch.h"
#include "update/support_advice.h"
#include "update/update_notices.h"
#include "update/zip_unpack_room.h"

namespace tarnpro {

namespace {

// The entry's archive under its published version text.
std::string ArchiveNameOf(const SystemTable& table, int entry) {
  return UpdateArchiveName(table.entry_names[entry], table.remote_version_texts[entry]);
}

void PumpAndWait(const UpdateServices& services, int milliseconds) {
  services.view->ProcessMessages();
  services.sleeper->Sleep(milliseconds);
}

// The in-use pass: true when a suite executable other than the launcher runs
// (the launcher's own process would always be found).
bool SuiteExecutableInUse(const SystemTable& table, const UpdateContext& context) {
  for (int entry = 0; entry < table.entry_count; ++entry) {
    if (!table.in_use_check[entry]) continue;
    if (table.entry_names[entry] == context.launcher_entry_name) continue;
    context.services.sleeper->Sleep(1000);
    const bool running =
        IsProcessRunning(*context.services.processes, table.entry_names[entry] + ".exe");
    Log("in use check ", table.entry_names[entry], ".exe: ", running ? "running" : "not running");
    if (running) {
      context.services.notices->ProgramInUse(table.entry_names[entry]);
      return true;
    }
  }
  return false;
}

// Partial archives and patches of the entry under any version name (what an
// interrupted run left): a server that names a new version on every run
// would otherwise pile them up.
void RemovePartialArchives(const std::string& versions_folder, const std::string& entry_name) {
  namespace fs = std::filesystem;
  const std::string prefix = entry_name + "_";
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(versions_folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = Utf8FromPath(it->path().filename());
    std::error_code status_error;
    // A whole archive stays as its version's cache; a patch, whole or not,
    // does not.
    const bool part = name.ends_with(kPartSuffix);
    const std::string_view whole(name.data(), part ? name.size() - kPartSuffix.size() : 0);
    const bool ours =
        IsPatchFileName(name) || IsPatchFileName(whole) || whole.ends_with(kArchiveSuffix);
    if (name.starts_with(prefix) && ours && it->is_regular_file(status_error)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// The install pass for one entry from its download to its unpacking: the
// archive fetched through archives, verified by the run's keys (and its
// listing in a verified release file), its names checked and unpacked. True
// when the versions folder now holds the entry's executable from it.
bool UnpackArchive(const SystemTable& table, const UpdateContext& context,
                   const DownloadContext& archives, const ReleaseCheck& check, int entry,
                   TransferBudget& budget) {
  const std::string& name = table.entry_names[entry];
  const std::string& versions = context.versions_folder;
  const std::string archive = versions + ArchiveNameOf(table, entry);
  const std::string relative_path = context.remote_update_folder + ArchiveNameOf(table, entry);
  if (context.from_stage) {
    if (!TakeStagedArchive(table, context, ListedContent(check, relative_path), entry))
      return false;
  } else {
    const bool delivered = FileDownload(archives, {.relative_path = relative_path,
                                                   .destination_folder = versions,
                                                   .show = true,
                                                   .signature_required = true,
                                                   .trusted_keys = check.keys,
                                                   .expected = ListedContent(check, relative_path),
                                                   .budget = &budget});
    PumpAndWait(context.services, 300);
    if (!delivered) {
      Log("install ", name,
          ": archive failed its signature check or its release file listing, passed over");
      return false;
    }
  }
  if (!FileExists(archive)) {
    Log("install ", name, ": no archive arrived, passed over");
    return false;
  }
  if (!ZipNamesStayInside(archive)) {
    Log("install ", name, ": archive names lead out of ", versions, ", deleted");
    DeleteFileIfPresent(archive);
    return false;
  }
  if (!ZipFitsUnpackLimits(name, archive, versions, name != context.launcher_entry_name,
                           context.download.settings.max_download_bytes)) {
    Log("install ", name, ": archive too large to unpack, deleted");
    DeleteFileIfPresent(archive);
    return false;
  }
  Log("install ", name, ": archive ", archive, " checked");

  context.services.notices->Unpacking();
  PumpAndWait(context.services, 300);
  ExtractZip(archive, versions);
  Log("install ", name, ": unpacked into ", versions);
  if (!FileExists(versions + name + ".exe")) {
    Log("install ", name, ": the archive holds no ", name, ".exe, passed over");
    return false;
  }
  return true;
}

// The new executable over the installed one, or for the launcher its
// hand-over mark.
void PutInPlace(const UpdateContext& context, const std::string& name, const std::string& unpacked,
                const std::string& installed) {
  if (name != context.launcher_entry_name) {
    context.services.notices->UpdatingFile(name);
    PumpAndWait(context.services, 300);
    // A failed copy leaves the old executable; the next start offers the
    // update again.
    std::string failure;
    const bool copied = CopyFileKeepingTime(unpacked, installed, &failure);
    Log("install ", name, ": copy to ", installed,
        copied ? " done" : " FAILED (" + failure + "), old file kept");
  } else {
    context.services.notices->UpdatingLauncher();
    WriteLauncherHandOverMark(context.base_folder);
    Log("install ", name, ": new launcher left in ", context.versions_folder,
        ", ATUALIZAINICIALIZADOR=S written");
  }
  PumpAndWait(context.services, 300);
}

// The install pass for one entry: through a patch where the verified release
// file offers one from the installed executable, else the whole archive.
// Returns when the entry is done or passed over.
void InstallEntry(const SystemTable& table, const UpdateContext& context,
                  const DownloadContext& archives, const ReleaseCheck& check, int entry) {
  // A version text that would change what a path or URL names is never used
  // to build one: the entry is passed over as if its archive were missing.
  if (!IsSafeVersionText(table.remote_version_texts[entry])) {
    Log("install ", table.entry_names[entry],
        ": version text unusable in a file name, passed over");
    return;
  }
  // A long published text (only its digits are bounded) cannot name the
  // partial archive, the longest of the entry's names.
  if (PartialPathOf(ArchiveNameOf(table, entry)).size() > kMaxFileNameBytes) {
    Log("install ", table.entry_names[entry],
        ": version text too long for a file name, passed over");
    return;
  }

  const std::string& name = table.entry_names[entry];
  const std::string& versions = context.versions_folder;
  const std::string archive = versions + ArchiveNameOf(table, entry);
  const std::string unpacked = versions + name + ".exe";
  DeleteFileIfPresent(PartialPathOf(archive));
  RemovePartialArchives(versions, name);
  DeleteFileIfPresent(archive);
  DeleteFileIfPresent(unpacked);
  DeleteFileIfPresent(PartialPathOf(unpacked));

  // A patch that drips or breaks off takes its resumes from the entry's
  // budget, not from one of its own before the archive's.
  TransferBudget budget;
  const DeltaInstallJob job = DeltaJobFor(table, context, entry, &budget);
  const std::string& installed = job.installed_path;
  try {
    // A start installing from the stage downloads nothing, patches included:
    // it applies the staged patch, else takes the staged archive.
    const bool patched = context.from_stage ? ApplyStagedPatch(table, context, check, entry)
                                            : InstallThroughDelta(job, check, context, archives);
    if (patched) {
      PumpAndWait(context.services, 300);
    } else if (!UnpackArchive(table, context, archives, check, entry, budget)) {
      return;
    }
    PutInPlace(context, name, unpacked, installed);
  } catch (const DiskFullError& error) {
    // What the entry left would keep the disk full; the next start tries
    // again.
    for (const std::string& left : {archive, unpacked, PartialPathOf(unpacked)}) {
      DeleteFileIfPresent(left);
    }
    Log("install ", name, ": ", error.what(), ": disk full, passed over");
    context.services.notices->DiskFull();
  }
}

}  // namespace

bool LaunchFollows(UpdateOutcome outcome) {
  return outcome != UpdateOutcome::kManifestNotArrived && outcome != UpdateOutcome::kSuiteInUse;
}

const char* UpdateOutcomeWord(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::kNoInternet:
      return "offline";
    case UpdateOutcome::kManifestNotArrived:
      return "nomanifest";
    case UpdateOutcome::kReleaseRefused:
      return "refused";
    case UpdateOutcome::kNothingNewer:
      return "current";
    case UpdateOutcome::kConsentRefused:
      return "declined";
    case UpdateOutcome::kSuiteInUse:
      return "inuse";
    case UpdateOutcome::kInstallPassDone:
      return "installed";
    case UpdateOutcome::kDiskFull:
      return "diskfull";
  }
  return "unknown";
}

bool MarkUpdatesNeeded(SystemTable& table) {
  for (int entry = 0; entry < table.entry_count; ++entry) {
    table.remote_version_numbers[entry] = VersionNumber(table.remote_version_texts[entry]);
  }
  bool any_update = false;
  for (int entry = 0; entry < table.entry_count; ++entry) {
    const bool newer =
        IsNewerRelease(table.local_version_texts[entry], table.local_version_numbers[entry],
                       table.remote_version_texts[entry], table.remote_version_numbers[entry]);
    const bool back = TakenBack(table, entry);
    Log("entry ", table.entry_names[entry], ": local ", table.local_version_texts[entry],
        ", published \"", TextForMessage(table.remote_version_texts[entry]), "\": ",
        newer  ? "update"
        : back ? "revert"
               : "keep");
    if (newer || back) {
      table.update_needed[entry] = true;
      any_update = true;
    }
  }
  return any_update;
}

UpdateOutcome UpdateProcedure(SystemTable& table, const UpdateContext& context,
                              RunRelease& release) {
  Log("update: ", context.from_stage      ? "from the stage"
                  : context.forced_update ? "forced"
                                          : "checking");
  // From the stage the check's short budget bounds the start, the probes too.
  if (!context.from_stage && !InternetReachable(*context.services.pinger, context.probe_hosts,
                                                [&] { return ProxyInUse(context.download); })) {
    return UpdateOutcome::kNoInternet;
  }
  ManifestOutcome manifest = ManifestOutcome::kNotArrived;
  try {
    manifest = FetchManifest(table, context, release);
  } catch (const DiskFullError& error) {
    Log("update: ", error.what(), ": disk full, no update this time");
    context.services.notices->DiskFull();
    return UpdateOutcome::kDiskFull;
  }
  switch (manifest) {
    case ManifestOutcome::kRead:
      break;
    case ManifestOutcome::kNotArrived:
      Log("update: stopped, no manifest; ", kNoManifestAdvice);
      return UpdateOutcome::kManifestNotArrived;
    case ManifestOutcome::kReleaseRefused:
      return UpdateOutcome::kReleaseRefused;
  }

  if (!MarkUpdatesNeeded(table)) {
    Log("update: nothing newer");
    if (context.from_stage) PruneStage(context.versions_folder, {}, "nothing newer is offered");
    return UpdateOutcome::kNothingNewer;
  }
  if (context.from_stage) {
    // Only a verified release file can vouch for what was staged.
    if (release.Check(context).verdict != ReleaseVerdict::kVerified) {
      PruneStage(context.versions_folder, {}, "no verified release file");
      return UpdateOutcome::kReleaseRefused;
    }
    PruneStage(context.versions_folder, OfferedStageNames(table, release.Check(context).release),
               "no longer offered");
    if (!StageHoldsUpdates(context.versions_folder)) {
      Log("update: nothing of what is offered is staged yet");
      return UpdateOutcome::kNothingNewer;
    }
  }

  if (!context.forced_update) {
    const bool wanted = context.services.notices->UpdateWanted();
    Log("update: consent ", wanted ? "given" : "refused");
    if (!wanted) return UpdateOutcome::kConsentRefused;
  }

  if (context.forced_update) Log("update: forced, no question asked");
  if (SuiteExecutableInUse(table, context)) {
    Log("update: stopped, a suite program is in use");
    return UpdateOutcome::kSuiteInUse;
  }

  // The archives' windows carry the default download title.
  DownloadContext archives = context.download;
  archives.default_title = DownloadTitle::kUpdates;
  const ReleaseCheck& check = release.Check(context);
  for (int entry = 0; entry < table.entry_count; ++entry) {
    if (table.update_needed[entry]) InstallEntry(table, context, archives, check, entry);
  }
  return UpdateOutcome::kInstallPassDone;
}

}  // namespace tarnpro
