/*
 * Fetches the signed release file, judges it against what this installation has stored, and lets
 * the result decide what may be read, offered or downloaded. RunRelease keeps the single answer of
 * CheckRelease, which ReleaseAllowsManifest and DownloadDependency ask for. ApplyRollout and
 * ListedContent work on a check already made. The state file links one run to the next: the
 * serial, digest and keys stored here are the trust of the next check, and the rollout bucket
 * lives beside them.
 */
#include "update/release_check.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/machine_name.h"
#include "base/support_log.h"
#include "config/release_state.h"
#include "download/delivery_check.h"
#include "download/file_download.h"
#include "formats/manifest_lines.h"
#include "formats/version_numbers.h"
#include "net/http_fetch.h"
#include "net/proxy_setting.h"
#include "net/request_url.h"
#include "release/release_verdict.h"
#include "signature/crypto.h"
#include "update/support_advice.h"

namespace tarnpro {

namespace {

// Release and keys stay empty in a refused check; the reason is what the callers put in the log.
ReleaseCheck Refused(std::string reason) {
  return ReleaseCheck{ReleaseVerdict::kRefused, {}, {}, std::move(reason)};
}

std::string UrlOf(const UpdateContext& context, const std::string& relative_path) {
  return UpdateBaseUrl(context.download.settings.server) + PathForUrl(relative_path);
}

void LogStaleness(const ReleaseFile& release, int stale_days) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // Integer division drops the started day: with stale_days 30, a file 30 days and 23 hours old
  // gives 30 and is not reported, one of 31 days is.
  const std::int64_t age_days = (now - release.published) / 86400;
  if (age_days > stale_days) {
    Log("release: published ", UtcTimeText(release.published), ", ", age_days,
        " days ago by this computer's clock: STALE (more than ", stale_days, " days)");
  }
}

// Keeps what the verified release file taught; a state that cannot be
// written is logged and the run goes on. True when written.
bool StoreState(const std::string& base_folder, const ReleaseState& state) {
  try {
    WriteReleaseState(base_folder, state);
    return true;
  } catch (const std::exception& error) {
    Log("release: state file not written: ", error.what());
    return false;
  }
}

void LogTrustChanges(const std::vector<std::string>& before,
                     const std::vector<std::string>& after) {
  // Logs the difference of the two lists in both directions: before {A, B} and after {B, C} logs C
  // as trusted and A as retired, and nothing for B.
  for (const std::string& key : after) {
    if (std::find(before.begin(), before.end(), key) == before.end())
      Log("release: key ", key, " trusted");
  }
  for (const std::string& key : before) {
    if (std::find(after.begin(), after.end(), key) == after.end())
      Log("release: key ", key, " retired");
  }
}

int RolloutBucket(const std::string& base_folder) {
  // Read afresh, after CheckRelease may have written it: the whole state is stored again with the
  // bucket, so an older copy would put back the previous serial and keys.
  ReleaseState state = ReadReleaseState(base_folder);
  if (state.bucket) return *state.bucket;
  state.bucket = DrawRolloutBucket();
  Log("rollout: bucket ", *state.bucket, " drawn");
  if (StoreState(base_folder, state)) return *state.bucket;
  // A bucket drawn afresh at every start would reach every shop in time.
  const int stable = StableRolloutBucket(MachineName(), base_folder);
  Log("rollout: bucket ", stable, " from the computer's name and the folder, since none is stored");
  return stable;
}

}  // namespace

ReleaseCheck CheckRelease(const UpdateContext& context) {
  const ReleaseSettings& settings = context.release;
  const ReleaseState state = ReadReleaseState(context.base_folder);
  if (state.unreadable) {
    // What it taught is unknown: trusting less than before would undo it.
    return Refused(std::string(kReleaseStateFileName) +
                   " is there but cannot be read; nothing is updated until support deletes it");
  }
  // A stored serial makes the file mandatory even where the settings do not, so an installation
  // that has verified one cannot fall back to an unsigned manifest because the file was not
  // delivered.
  const bool required = state.serial.has_value() || settings.signed_release_required;
  // Stored keys replace the settings' key instead of joining it; otherwise a key that a release
  // file retired would count again through the settings.
  const std::vector<std::string> trusted =
      state.keys.empty() ? std::vector<std::string>{settings.public_key} : state.keys;
  const std::string url = UrlOf(context, context.remote_update_folder + kReleaseName);

  const auto text = FetchSmall(context.download, url, static_cast<std::size_t>(kMaxReleaseBytes));
  if (!text) {
    if (!required) {
      Log("release: none delivered, the manifest is used unsigned");
      return ReleaseCheck{ReleaseVerdict::kNone, {}, {settings.public_key}, "none published"};
    }
    return Refused(state.serial ? "no release file delivered, and this installation has seen one"
                                : "no release file delivered, and RELEASEASSINADO=S requires one");
  }
  const auto signature = FetchSignature(context.download, url);
  if (!signature) return Refused("the release file's signature was not delivered");
  const ReleaseTrust trust{trusted, state.serial, state.digest, settings.channel};
  ReleaseFileVerdict verdict = JudgeReleaseFile(*text, *signature, trust);
  // The second judgment gets both signatures and replaces the first verdict whole. When the
  // signature beside is not delivered, the first verdict stands and decides below.
  if (verdict.NextSignatureMayHold()) {
    // Asked for only then: a publication is being placed, or nothing holds.
    if (const auto beside =
            FetchSmall(context.download,
                       UrlOf(context, context.remote_update_folder + kReleaseNextSignatureName),
                       kMaxSignatureBytes)) {
      verdict = JudgeReleaseFile(*text, *signature, trust, *beside);
    }
  }
  if (!verdict.Accepted()) return Refused(std::move(verdict.reason));
  if (verdict.by_next_signature) {
    Log("release: the signature in place does not hold (", verdict.in_place_reason,
        "), the one beside it (", kReleaseNextSignatureName,
        ") does: a publication is being placed");
  }

  // Just the release is moved out of the verdict; its digest and keys are still needed for the
  // state below.
  ReleaseCheck check{ReleaseVerdict::kVerified, std::move(verdict.release), {}, ""};
  const ReleaseFile& release = check.release;
  Log("release: serial ", release.serial, " published ", UtcTimeText(release.published),
      ", signature valid");
  LogStaleness(release, settings.release_stale_days);

  // Starts from the stored state so that fields not set here, such as the bucket, survive the
  // write.
  ReleaseState next = state;
  // The stored serial can only rise: 41 stored and 42 delivered keeps 42, while 42 stored would
  // stay 42 beside a lower one. The digest is replaced only when it belongs to the serial kept, so
  // the two describe the same file.
  next.serial = std::max(state.serial.value_or(release.serial), release.serial);
  if (release.serial == *next.serial) next.digest = verdict.digest_hex;
  next.keys = std::move(verdict.keys);
  LogTrustChanges(trusted, next.keys);
  // An unchanged state is not written again. A failed write leaves this run's check verified, but
  // the next run starts from the old serial and keys.
  if (next != state) StoreState(context.base_folder, next);
  check.keys = std::move(next.keys);
  return check;
}

const ReleaseCheck& RunRelease::Check(const UpdateContext& context) {
  // The context of the first call decides, its time budget included; later contexts are not looked
  // at, and a refusal is kept like any other answer. The reference lives as long as this object.
  if (!check_) check_ = CheckRelease(context);
  return *check_;
}

bool ReleaseAllowsManifest(const UpdateContext& context, RunRelease& release,
                           const std::string& manifest_path) {
  const ReleaseCheck& check = release.Check(context);
  if (check.verdict == ReleaseVerdict::kNone) return true;
  const std::string kEnd =
      std::string("; nothing is installed, the installed programs start; ") + kReleaseRefusedAdvice;
  if (check.verdict == ReleaseVerdict::kRefused) {
    Log("release: REFUSED, ", check.reason, kEnd);
    return false;
  }
  // The release file lists files by their remote path, while the size and digest are taken from
  // the local copy at manifest_path.
  const std::string listed_path = context.remote_update_folder + kManifestName;
  if (!check.release.File(listed_path)) {
    Log("release: REFUSED, it does not list ", listed_path, kEnd);
    return false;
  }
  // Without a size the digest is not computed, and the manifest is refused.
  const std::optional<std::int64_t> size = FileSizeOf(manifest_path);
  // While a publication is being placed the previous manifest is listed too.
  if (!size || !check.release.Accepts(listed_path, *size, DigestHexOfFile(manifest_path))) {
    Log("release: REFUSED, the manifest does not match the size and digest listed", kEnd);
    return false;
  }
  Log("release: manifest matches its digest");
  return true;
}

void ApplyRollout(SystemTable& table, const UpdateContext& context, const ReleaseFile& release) {
  for (int entry = 0; entry < table.entry_count; ++entry) {
    std::string& version = table.remote_version_texts[entry];
    const std::string& name = table.entry_names[entry];
    const ReleaseRollout* rollout = version.empty() ? nullptr : release.Rollout(name, version);
    // Entries without a rollout line, or at 100 % and not halted, keep their version without a
    // bucket being read or drawn. The halt is part of the test because a halted version may still
    // carry 100 %.
    if (!rollout || (!rollout->halted && rollout->percent >= 100)) continue;
    const std::string what = "rollout " + name + " " + TextForMessage(version) + ": ";
    // Tested before the forced update, which would otherwise install a halted version.
    if (rollout->halted) {
      Log(what, "halted, not offered");
      version.clear();
      continue;
    }
    if (context.forced_update) {
      Log(what, rollout->percent, " %, ignored by the forced update");
      continue;
    }
    const int bucket = RolloutBucket(context.base_folder);
    // At 25 % bucket 24 is offered the version and bucket 25 is not. Since the stored bucket stays
    // the same, raising the percentage adds installations and drops none.
    const bool offered = bucket < rollout->percent;
    Log(what, rollout->percent, " %, bucket ", bucket, offered ? ": offered" : ": not offered yet");
    if (!offered) version.clear();
  }
}

std::optional<ExpectedContent> ListedContent(const ReleaseCheck& check,
                                             const std::string& relative_path) {
  if (check.verdict != ReleaseVerdict::kVerified) return std::nullopt;
  const ReleaseFileEntry* listed = check.release.File(relative_path);
  // A listed digest that does not convert to bytes counts as not listed, so the caller gets no
  // content to compare with instead of a half-filled one.
  const auto digest = listed ? BytesOfHex(listed->blake2b_hex) : std::nullopt;
  if (!digest) return std::nullopt;
  ExpectedContent expected{listed->size, *digest, std::nullopt};
  for (const ReleaseFileEntry& previous : check.release.previous_files) {
    const auto previous_digest = BytesOfHex(previous.blake2b_hex);
    if (previous.path == relative_path && previous_digest) {
      expected.previous = ExpectedContent::Bytes{previous.size, *previous_digest};
    }
  }
  return expected;
}

void DownloadDependency(const UpdateContext& unbounded, RunRelease& release, DownloadJob job) {
  // A stalled server holds the start-up for one budget per file at most.
  const TimeBudget budget(unbounded.download.settings.check_budget_ms);
  // The copy holds a pointer to the budget on this stack frame, so it must not outlive the call;
  // the caller's context keeps its own budget.
  DownloadContext download = unbounded.download;
  download.budget = &budget;
  const UpdateContext context = ThroughDownload(unbounded, download);
  const ReleaseCheck& check = release.Check(context);
  // Set before the verdict is looked at, because a run without a release file also verifies
  // signatures, with the settings' public key.
  job.trusted_keys = check.keys;
  switch (check.verdict) {
    // No release file means no listed size or digest: job.expected stays as the caller left it.
    case ReleaseVerdict::kNone:
      FileDownload(context.download, job);
      return;
    case ReleaseVerdict::kRefused:
      Log("dependency ", job.relative_path, ": not fetched, release REFUSED: ", check.reason, "; ",
          kReleaseRefusedAdvice);
      return;
    case ReleaseVerdict::kVerified:
      break;
  }
  job.expected = ListedContent(check, job.relative_path);
  if (!job.expected) {
    Log("dependency ", job.relative_path, ": not fetched, the release file does not list it");
    return;
  }
  FileDownload(context.download, job);
}

}  // namespace tarnpro
