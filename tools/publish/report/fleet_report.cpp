/*
 * Turns logged requests into one DayReport per day. Add filters each request, classifies its path
 * and collects it under its installation; when the day changes, EndDay works out rollouts, trouble
 * and savings from what was collected and clears it. The versions seen and the archive sizes live
 * on across days, so an update or a saving can rest on an earlier day. Requests must come in time
 * order, with those of a day together, which BuildFleetReport ensures by sorting; Finish closes
 * the last day and must be the final call.
 */
#include "fleet_report.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "formats/version_numbers.h"
#include "server_layout.h"

namespace tarnpro::publish {

namespace {

// Stripped with its closing slash, so what is left, such as "tarnpro/TarnPDV_1.1.0.58.zip", has
// the same form as the keys of FleetFacts::archive_sizes.
constexpr std::string_view kDownloads = "/downloads/";

}  // namespace

// What a request of the update folder fetched.
struct Fetch {
  enum Kind { kOther, kManifest, kRelease, kArchive, kPatch } kind = kOther;
  // Index into kEntryNames; it means something only for an archive or a patch and stays 0 for the
  // other kinds.
  std::size_t entry = 0;
  std::string version;  // the archive's, or the patch's target
};

namespace {

Fetch Classify(std::string_view path) {
  Fetch fetch;
  if (path == kManifestPath) fetch.kind = Fetch::kManifest;
  if (path == kReleasePath) fetch.kind = Fetch::kRelease;
  if (!path.starts_with(kRemoteUpdateFolder)) return fetch;
  const std::string_view name = path.substr(std::string_view(kRemoteUpdateFolder).size());
  for (std::size_t i = 0; i < kEntryNames.size(); ++i) {
    if (std::optional<std::string> version = ArchiveVersionInName(name, kEntryNames[i])) {
      fetch = {Fetch::kArchive, i, std::move(*version)};
    } else if (std::optional<std::string> target = PatchTargetInName(name, kEntryNames[i])) {
      fetch = {Fetch::kPatch, i, std::move(*target)};
    }
  }
  return fetch;
}

// 206 counts as well, being a part of a file, so a download resumed in pieces adds one to the
// count for each piece.
bool Delivered(const LoggedRequest& request) {
  return request.status == 200 || request.status == 206;
}

bool Older(const std::string& local, const std::string& remote) {
  // An unknown version is not taken as older, else installations that tell no version would count
  // as reached by a rollout.
  if (local.empty()) return false;
  return IsNewerRelease(local, VersionNumber(local), remote, VersionNumber(remote));
}

// One installation's requests of one day.
}  // namespace

// Outside the unnamed namespace because the header declares this type for the builder's map;
// inside it would be a different type.
struct InstallationDay {
  std::string label;
  AgentFacts first;  // at its first request of the day
  AgentFacts last;   // at its last
  // Both flags are set by a request whatever its status, unlike got, which holds delivered answers
  // only.
  bool manifest = false;
  bool release = false;
  // (entry, version) of what it got: archives and patches, in order.
  std::vector<std::pair<Fetch, std::int64_t>> got;  // with bytes sent
  // (entry, version) of each archive asked for, with the time of the last ask.
  std::map<std::pair<std::size_t, std::string>, std::int64_t> asked_archives;
};

namespace {

// For display only: two ids may share their first 8 digits, so the grouping uses Key.
std::string Label(const AgentFacts& agent, const LoggedRequest& request) {
  return agent.id.empty() ? request.address : agent.id.substr(0, 8);
}

// Who made the request: the installation's id, else the address and the
// agent without what changes from run to run.
std::string Key(const AgentFacts& agent, const LoggedRequest& request) {
  // The prefixes keep an id and an address from ever forming the same key.
  if (!agent.id.empty()) return "id " + agent.id;
  // Launchers that send no id and share an address count as one installation.
  return "address " + request.address;
}

}  // namespace

const char* TroubleText(TroubleSign::Kind kind) {
  switch (kind) {
    case TroubleSign::kPatchThenArchive:
      return "fetched a patch, then the archive";
    case TroubleSign::kOfferedNeverFetched:
      return "read the manifest and release file of an offered version, never its files";
    case TroubleSign::kHaltedArchive:
      return "asked for a halted version's archive";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so that compilers
  // can warn when a new kind is not handled.
  return "";
}

// Keeps a reference to facts, which must outlive the builder, but copies the sizes, since Add
// extends them from the logs.
FleetReportBuilder::FleetReportBuilder(const FleetFacts& facts, std::string since)
    : facts_(facts), since_(std::move(since)), archive_sizes_(facts.archive_sizes) {}

// Defined here, where InstallationDay is complete: destroying the map needs the full type, and the
// header only declares it.
FleetReportBuilder::~FleetReportBuilder() = default;

void FleetReportBuilder::Add(const LoggedRequest& r) {
  // Days in YYYY-MM-DD sort as text in the order of the calendar, so a plain string comparison
  // will do.
  if (!r.path.starts_with(kDownloads) || (!since_.empty() && r.day < since_)) return;
  const AgentFacts agent = ParseAgent(r.agent);
  // Only an empty agent passes without a launcher version; "-" is not empty and is dropped like
  // another program's.
  if (!r.agent.empty() && agent.launcher_version.empty()) return;
  if (r.day != day_.day) {
    // For the very first request there is nothing collected and EndDay returns without adding a
    // day.
    EndDay();
    day_ = DayReport{};
    day_.day = r.day;
  }
  ++report_.requests;
  const std::string path = r.path.substr(kDownloads.size());
  const Fetch fetch = Classify(path);
  // Only whole answers tell a size, not a 206, and the largest wins because a broken transfer logs
  // fewer bytes. A size given in the facts is not replaced.
  if (r.status == 200 && fetch.kind == Fetch::kArchive && !facts_.archive_sizes.count(path)) {
    archive_sizes_[path] = std::max(archive_sizes_[path], r.bytes);
  }
  const std::string key = Key(agent, r);
  auto [found, is_new] = installations_.try_emplace(key);
  InstallationDay& installation = found->second;
  if (is_new) {
    installation.label = Label(agent, r);
    installation.first = agent;
  }
  installation.last = agent;
  // Not cleared at the end of a day: this history is what later shows that an installation came
  // from an older version.
  auto& versions = seen_[key];
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& version = agent.versions[i];
    if (!version.empty() &&
        std::find(versions[i].begin(), versions[i].end(), version) == versions[i].end()) {
      versions[i].push_back(version);
    }
  }
  if (fetch.kind == Fetch::kManifest) installation.manifest = true;
  if (fetch.kind == Fetch::kRelease) installation.release = true;
  if (fetch.kind == Fetch::kArchive)
    installation.asked_archives[{fetch.entry, fetch.version}] = r.time;
  if ((fetch.kind == Fetch::kArchive || fetch.kind == Fetch::kPatch) && Delivered(r)) {
    installation.got.emplace_back(fetch, r.bytes);
    if (fetch.kind == Fetch::kPatch) {
      ++day_.patch_downloads;
      day_.patch_bytes += r.bytes;
    } else {
      ++day_.archive_downloads;
      day_.archive_bytes += r.bytes;
    }
  }
}

void FleetReportBuilder::EndDay() {
  if (installations_.empty()) return;
  DayReport& day = day_;
  // The rollouts to show: the release file's, else the versions fetched.
  std::vector<RolloutReach> reach;
  if (facts_.release) {
    for (const ReleaseRollout& rollout : facts_.release->rollouts) {
      // Offered starts at 0 here and is counted; rows added below from fetches alone leave it
      // nullopt, which means unknown.
      reach.push_back({rollout.entry, rollout.version, rollout.percent, rollout.halted, 0, 0, 0});
    }
  }
  for (const auto& [key, installation] : installations_) {
    for (const auto& [fetch, bytes] : installation.got) {
      const std::string entry = kEntryNames[fetch.entry];
      const bool listed = std::any_of(reach.begin(), reach.end(), [&](const RolloutReach& r) {
        return r.entry == entry && r.version == fetch.version;
      });
      if (!listed) reach.push_back({entry, fetch.version, std::nullopt, false, std::nullopt, 0, 0});
    }
  }
  for (auto& [key, installation] : installations_) {
    ++day.installations;
    for (std::size_t i = 0; i < 4; ++i) {
      if (!installation.last.versions[i].empty()) ++day.versions[i][installation.last.versions[i]];
    }
    for (RolloutReach& r : reach) {
      const std::size_t entry = EntryIndex(r.entry);
      // kOther matches either kind, as got never holds an entry of that kind.
      const auto got_it = [&](Fetch::Kind kind) {
        return std::any_of(installation.got.begin(), installation.got.end(), [&](const auto& g) {
          return g.first.entry == entry && g.first.version == r.version &&
                 (kind == Fetch::kOther || g.first.kind == kind);
        });
      };
      const bool fetched = got_it(Fetch::kOther);
      const std::string& before = installation.first.versions[entry];
      const bool reachable = r.percent && !r.halted && Older(before, r.version) &&
                             installation.first.bucket && *installation.first.bucket < *r.percent;
      // A fetch counts as offered even from a bucket outside the percentage, so offered is never
      // below fetched.
      if (r.offered && (fetched || reachable)) ++*r.offered;
      if (fetched) ++r.fetched;
      const auto& versions = seen_[key][entry];
      const bool came_from_older =
          std::any_of(versions.begin(), versions.end(),
                      [&](const std::string& v) { return Older(v, r.version); });
      // A state and not an event: an updated installation counts again on each later day it asks.
      if (installation.last.versions[entry] == r.version && came_from_older) ++r.installed;

      if (reachable && !fetched && installation.manifest && installation.release) {
        day.trouble.push_back(
            {TroubleSign::kOfferedNeverFetched, installation.label, r.entry, r.version});
      }
      // Only asks after the second the release file in force was published
      // are known to come after the halt.
      const auto asked = installation.asked_archives.find({entry, r.version});
      // The release file can be read without a check, as only rows taken from it can be halted.
      if (r.halted && asked != installation.asked_archives.end() &&
          asked->second > facts_.release->published) {
        day.trouble.push_back(
            {TroubleSign::kHaltedArchive, installation.label, r.entry, r.version});
      }
      // A patch whose archive followed saved nothing: the launcher fell back.
      bool patch_seen = false;
      std::int64_t patch_bytes = 0;
      bool fell_back = false;
      // Relies on got being in time order: an archive before the patch is no fallback. All pieces
      // of a patch are summed, so a resumed patch does not overstate the saving.
      for (const auto& [fetch, bytes] : installation.got) {
        if (fetch.entry != entry || fetch.version != r.version) continue;
        if (fetch.kind == Fetch::kPatch) {
          patch_seen = true;
          patch_bytes += bytes;
        } else if (patch_seen) {
          fell_back = true;
        }
      }
      if (fell_back) {
        day.trouble.push_back(
            {TroubleSign::kPatchThenArchive, installation.label, r.entry, r.version});
      } else if (patch_seen) {
        const auto size = archive_sizes_.find(ArchivePath(r.entry, r.version));
        // An archive of 10000 bytes and a patch of 300 save 9700. An unknown size, or a patch no
        // smaller than the archive, adds nothing.
        if (size != archive_sizes_.end() && size->second > patch_bytes) {
          day.bytes_saved += size->second - patch_bytes;
        }
      }
    }
  }
  day.rollouts = std::move(reach);
  report_.days.push_back(std::move(day));
  // As this forgets the day's fetches, a patch before midnight and its archive after it are not
  // seen as a fallback.
  installations_.clear();
}

FleetReport FleetReportBuilder::Finish() {
  EndDay();
  // The move is needed to avoid a copy, as a member is not moved out on return by itself; it
  // leaves the builder spent.
  return std::move(report_);
}

FleetReport BuildFleetReport(std::vector<LoggedRequest> requests, const FleetFacts& facts,
                             const std::string& since) {
  // Stable because the log's times are whole seconds: a patch and the archive after it may share
  // one, and their logged order decides whether it was a fallback.
  std::stable_sort(requests.begin(), requests.end(),
                   [](const LoggedRequest& a, const LoggedRequest& b) { return a.time < b.time; });
  FleetReportBuilder builder(facts, since);
  for (const LoggedRequest& request : requests) builder.Add(request);
  return builder.Finish();
}

}  // namespace tarnpro::publish
