// status: what an update server folder publishes, at a glance.
#include <algorithm>
#include <iomanip>
#include <sstream>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "commands.h"
#include "file_output.h"
#include "json_text.h"
#include "publication.h"
#include "publication_check.h"
#include "release/trusted_keys.h"
#include "server_layout.h"

namespace tarnpro::publish {

namespace {

// One patch that leads to the entry's current version; the target is not stored because the owning
// EntryStatus already has it.
struct PatchStatus {
  std::string from;
  std::int64_t size = 0;
};

struct EntryStatus {
  std::string entry;
  std::string version;  // the manifest's line, "" when none
  // The record for the manifest's version alone; empty when the release file has none for it.
  std::optional<ReleaseRollout> rollout;
  std::vector<std::string> halted;  // other versions the release file halts
  std::optional<std::string> revert;
  // Empty when no size was obtained, including when the version text is unfit to form a path.
  std::optional<std::int64_t> archive_size;  // as served
  std::vector<PatchStatus> patches;
};

// The two sizes come from different sources: one from the file in the folder, the other from the
// release file's list. Either can be empty without the other.
struct FileStatus {
  std::string path;
  std::optional<std::int64_t> served_size;
  std::optional<std::int64_t> listed_size;
};

// ReadStatus fills this once; both printers and the exit status work from it, so text and JSON
// describe the same reading of the folder.
struct FolderStatus {
  std::string server;
  // Either this is set or release_problem says why not.
  std::optional<ReleaseFile> release;
  std::string release_problem;  // why it cannot be read
  std::string refusal;          // why a launcher refuses the folder, "" when it takes it
  // Empty with an empty last_good_problem means none is kept; empty with a text there means it
  // could not be read.
  std::optional<ReleaseFile> last_good;
  std::string last_good_problem;
  bool placing = false;  // a decided publication is not placed whole yet
  std::vector<EntryStatus> entries;
  std::vector<FileStatus> dependency_files;
};

// Errors of the release file and of the last good record are stored instead of thrown, so a
// damaged folder still gets a report. No Publication is opened here, because a status must not
// complete or place anything.
FolderStatus ReadStatus(const std::string& server) {
  FolderStatus status;
  status.server = server;
  const std::string release_file = ServerFile(server, kReleasePath);
  try {
    // Thrown so that a missing file takes the same path as an unreadable one and ends up in
    // release_problem.
    if (!FileExists(release_file)) throw Error("missing");
    status.release = ParseRelease(ReadWholeFile(release_file));
  } catch (const Error& e) {
    status.release_problem = e.what();
  }
  // Read in a try block of its own: trouble with one of the two releases does not hide the other.
  try {
    status.last_good = LastGoodRelease(server);
  } catch (const Error& e) {
    status.last_good_problem = e.what();
  }
  // The plan file in the staging area is taken as the sign of a publication that was decided but
  // not finished; its content is not read.
  status.placing =
      FileExists(JoinPath(JoinPath(ServerFile(server, kStagingFolderName), "next"), "plan.txt"));
  if (status.release) {
    // As a command would check it: with the keys of the last good
    // publication, else with the ones the release file names.
    status.refusal =
        FirstProblem({server, {}}, KeysToTrust(status.last_good.value_or(*status.release)));
  } else {
    // Without a readable release there is nothing to check, so the refusal is set here. It must
    // not stay empty, since an empty one means the folder verifies.
    status.refusal = std::string(kReleasePath) + ": " + status.release_problem;
  }
  const std::string manifest_file = ServerFile(server, kManifestPath);
  const auto lines =
      ManifestEntries(FileExists(manifest_file) ? ReadWholeFile(manifest_file) : std::string());
  // The manifest lines share their index with kEntryNames, so an unpublished entry still gets a
  // row, with an empty version.
  for (std::size_t i = 0; i < kEntryNames.size(); ++i) {
    EntryStatus entry;
    entry.entry = kEntryNames[i];
    entry.version = lines[i];
    // The version comes from a file and becomes part of a path, so its text is checked first. One
    // that fails the check is still shown, but its archive counts as missing.
    if (!entry.version.empty() && VersionTextProblem(entry.version).empty()) {
      entry.archive_size = FileSizeOf(ServerFile(server, ArchivePath(entry.entry, entry.version)));
    }
    if (status.release) {
      const ReleaseFile& release = *status.release;
      if (const ReleaseRollout* rollout = release.Rollout(entry.entry, entry.version)) {
        entry.rollout = *rollout;
      }
      for (const ReleaseRollout& rollout : release.rollouts) {
        // The current version is left out because its own halt already shows in the rollout field;
        // this list is for versions the manifest no longer names.
        if (rollout.entry == entry.entry && rollout.halted && rollout.version != entry.version) {
          entry.halted.push_back(rollout.version);
        }
      }
      if (const ReleaseRevert* revert = release.Revert(entry.entry)) entry.revert = revert->version;
      for (const ReleaseDelta& delta : release.deltas) {
        // Patches to other versions stay in the release file but are not shown: only those ending
        // at the manifest's version bear on what is offered now.
        if (delta.entry == entry.entry && delta.to == entry.version) {
          entry.patches.push_back({delta.from, delta.patch_size});
        }
      }
    }
    status.entries.push_back(std::move(entry));
  }
  for (const DependencyFile& dependency : kDependencyFiles) {
    const std::string path = DependencyServerPath(dependency);
    // The listed size starts empty and is filled only when the release file names this path, so an
    // unlisted file can be told from a missing one.
    FileStatus file{path, FileSizeOf(ServerFile(server, path)), {}};
    if (status.release) {
      if (const ReleaseFileEntry* listed = status.release->File(path)) {
        file.listed_size = listed->size;
      }
    }
    status.dependency_files.push_back(std::move(file));
  }
  return status;
}

std::string RolloutText(const std::optional<ReleaseRollout>& rollout) {
  if (!rollout) return "no rollout";
  // The flag is tested before the percentage: a halted version is stored with percent 0 and would
  // otherwise read as a plain 0%.
  return rollout->halted ? "halted" : std::to_string(rollout->percent) + "%";
}

// The patch's size against the archive's, in whole percent.
std::string ShareText(std::int64_t part, std::optional<std::int64_t> whole) {
  // An unknown archive size, or one of zero, gives no text; this also keeps the division below
  // from dividing by zero.
  if (!whole || *whole <= 0) return "";
  // Adding half the divisor rounds to the nearest percent in integer arithmetic. For 336 of 1000
  // bytes, 33600 + 500 divided by 1000 gives 34, and for 333 it gives 33.
  return " (" + std::to_string((part * 100 + *whole / 2) / *whole) + "% of the archive)";
}

// Joins any list of strings with commas; PrintText uses it for halted versions as well as for
// keys.
std::string KeysText(const std::vector<std::string>& keys) {
  if (keys.empty()) return "none";
  std::string text;
  for (const std::string& key : keys) text += (text.empty() ? "" : ", ") + key;
  return text;
}

std::string ReleaseSummary(const ReleaseFile& release) {
  return "serial " + std::to_string(release.serial) + " of " + UtcTimeText(release.published);
}

void PrintText(const FolderStatus& status, std::ostream& out) {
  out << status.server << "\n";
  if (status.release) {
    out << "  release file  " << ReleaseSummary(*status.release) << ", channel "
        << status.release->channel << "\n";
  } else {
    out << "  release file  " << status.release_problem << "\n";
  }
  out << "  verifies      "
      << (status.refusal.empty() ? "yes, as a launcher would take it" : "NO: " + status.refusal)
      << "\n";
  out << "  last good     ";
  if (status.last_good) {
    // The two releases are matched by serial alone. With no readable release this is false, so the
    // last good one is reported as not served.
    const bool served = status.release && status.release->serial == status.last_good->serial;
    out << ReleaseSummary(*status.last_good)
        << (served ? ", the one served" : ", not the one served");
  } else {
    out << (status.last_good_problem.empty() ? "none kept"
                                             : "unreadable: " + status.last_good_problem);
  }
  out << "\n";
  if (status.placing) {
    out << "  placing       a publication is decided but not placed whole: any command completes "
           "it\n";
  }
  if (status.release) {
    out << "  keys trusted  " << KeysText(status.release->keys) << "\n"
        << "  announced     " << KeysText(status.release->next_keys) << "\n";
  }
  for (const EntryStatus& entry : status.entries) {
    // The width applies only to the next item written, so it pads the entry name and leaves the
    // version after it alone.
    out << "\n  " << std::left << std::setw(12) << entry.entry
        << (entry.version.empty() ? std::string("not published") : entry.version);
    // Rollout and archive belong to a version, so an entry without one ends its line after "not
    // published".
    if (!entry.version.empty()) {
      out << "  " << RolloutText(entry.rollout) << ", archive "
          << (entry.archive_size ? std::to_string(*entry.archive_size) + " bytes"
                                 : std::string("missing"));
    }
    out << "\n";
    if (!entry.halted.empty()) out << "    halted " << KeysText(entry.halted) << "\n";
    if (entry.revert) out << "    reverted to " << *entry.revert << "\n";
    for (const PatchStatus& patch : entry.patches) {
      out << "    patch from " << patch.from << ": " << patch.size << " bytes"
          << ShareText(patch.size, entry.archive_size) << "\n";
    }
  }
  out << "\n  dependency files\n";
  for (const FileStatus& file : status.dependency_files) {
    out << "    " << std::left << std::setw(30) << file.path
        << (file.served_size ? std::to_string(*file.served_size) + " bytes"
                             : std::string("missing"))
        << (file.listed_size ? "" : ", not listed") << "\n";
  }
}

// An unknown number becomes null, which keeps a missing file apart from one of 0 bytes.
std::string OptionalNumber(const std::optional<std::int64_t>& number) {
  return number ? JsonNumber(*number) : "null";
}

std::string ReleaseJson(const std::optional<ReleaseFile>& release) {
  if (!release) return "null";
  return JsonObject({{"serial", JsonNumber(release->serial)},
                     {"published", JsonString(UtcTimeText(release->published))}});
}

void PrintJson(const FolderStatus& status, std::ostream& out) {
  std::vector<std::string> entries;
  for (const EntryStatus& entry : status.entries) {
    std::vector<std::string> patches;
    for (const PatchStatus& patch : entry.patches) {
      patches.push_back(
          JsonObject({{"from", JsonString(patch.from)}, {"size", JsonNumber(patch.size)}}));
    }
    // Scripts get one of three kinds of value here: null without a rollout, the string "halted",
    // or the percentage as a number. The stated return type lets the literal and the built strings
    // leave through one lambda.
    const auto rollout = [&]() -> std::string {
      if (!entry.rollout) return "null";
      return entry.rollout->halted ? JsonString("halted") : JsonNumber(entry.rollout->percent);
    };
    entries.push_back(JsonObject({
        {"entry", JsonString(entry.entry)},
        {"version", entry.version.empty() ? "null" : JsonString(entry.version)},
        {"rollout", rollout()},
        {"halted", JsonStrings(entry.halted)},
        {"revert", JsonOptionalString(entry.revert)},
        {"archive_size", OptionalNumber(entry.archive_size)},
        {"patches", JsonArray(patches)},
    }));
  }
  std::vector<std::string> files;
  for (const FileStatus& file : status.dependency_files) {
    files.push_back(JsonObject({{"path", JsonString(file.path)},
                                {"size", OptionalNumber(file.served_size)},
                                {"listed", JsonBool(file.listed_size.has_value())}}));
  }
  // False when either release is absent, so false alone does not mean that two different ones were
  // found.
  const bool served_is_good =
      status.release && status.last_good && status.release->serial == status.last_good->serial;
  // The same members are written whatever could be read: without a release, single values become
  // null and the key lists become empty arrays, so a script can rely on each name being there.
  out << JsonObject({
             {"server", JsonString(status.server)},
             {"channel", status.release ? JsonString(status.release->channel) : "null"},
             {"release", ReleaseJson(status.release)},
             {"verifies", JsonBool(status.refusal.empty())},
             {"problem", status.refusal.empty() ? "null" : JsonString(status.refusal)},
             {"last_good", ReleaseJson(status.last_good)},
             {"last_good_served", JsonBool(served_is_good)},
             {"placing", JsonBool(status.placing)},
             {"keys", status.release ? JsonStrings(status.release->keys) : "[]"},
             {"next_keys", status.release ? JsonStrings(status.release->next_keys) : "[]"},
             {"entries", JsonArray(entries)},
             {"dependency_files", JsonArray(files)},
         })
      << "\n";
}

int RunStatus(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (!options.operands.empty()) throw UsageError("status takes no operands");
  // A folder that does not exist is an error of the call, raised before any reading; a folder with
  // a missing or bad release file is reported on instead.
  if (!FolderExists(server)) throw Error("Server folder not found: " + server);
  const FolderStatus status = ReadStatus(server);
  if (options.Has("--json")) {
    PrintJson(status, context.out);
  } else {
    PrintText(status, context.out);
  }
  // The exit status follows the refusal alone. A missing archive in a row or an unfinished
  // placement changes it only if the check itself reports a problem.
  return status.refusal.empty() ? 0 : 1;
}

}  // namespace

// No secret key is among the options, since nothing is signed; --json is a flag and takes no
// value.
const Command kStatusCommand = {
    "status",
    "show what an update server folder publishes",
    "Usage: tarnpro-publish status --server DIR [--json]\n"
    "Shows, without changing anything: the release file's serial, date and\n"
    "channel; whether a launcher takes the folder (checked with the keys of the\n"
    "last good publication); the last good publication and whether it is the one\n"
    "served; the keys trusted and announced; per entry the manifest's version,\n"
    "its rollout, the versions halted, a revert, the archive's size and the\n"
    "patches offered to it (from which version, their size against the\n"
    "archive's); the dependency files.\n"
    "  --server DIR  the update server folder (offered as /downloads/)\n"
    "  --json        the same as one JSON object, for scripts\n"
    "Exit status: 0 the folder verifies, 1 it does not (or cannot be read),\n"
    "2 wrong command line.\n",
    {"--server"},
    {"--json"},
    RunStatus};

}  // namespace tarnpro::publish
