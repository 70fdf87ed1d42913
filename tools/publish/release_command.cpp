// release: archives of new builds, signed, then the manifest.
#include <array>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "commands.h"
#include "file_output.h"
#include "formats/pe_version_reader.h"
#include "formats/version_numbers.h"
#include "progress.h"
#include "publication.h"
#include "release_deltas.h"
#include "release_record.h"
#include "server_layout.h"
#include "zip_writer.h"

namespace tarnpro::publish {

namespace {

// One executable to publish. The index addresses kEntryNames and the manifest lines alike, so a
// list of builds may skip entries and still find its lines.
struct Build {
  std::size_t index = 0;  // in table order
  std::string exe_path;
  std::string version_text;
};

// The build of one entry in the folder, checked against the published line;
// nothing when the folder holds no executable for it.
std::optional<Build> FindBuild(std::size_t index, const std::string& builds_folder,
                               const std::string& published, bool force) {
  const std::string entry = kEntryNames[index];
  Build build{index, JoinPath(builds_folder, entry + ".exe"), ""};
  if (!FileExists(build.exe_path)) return std::nullopt;
  try {
    // A file whose version cannot be read stops the release; only a missing file is passed over.
    build.version_text = ReadVersionText(build.exe_path);
  } catch (const Error& e) {
    throw Error(build.exe_path + ": no version to publish (" + e.what() + ")");
  }
  // Checked before the force shortcut below, because the text becomes part of the archive's name
  // whether or not the version is newer.
  const std::string problem = VersionTextProblem(build.version_text);
  if (!problem.empty()) {
    throw Error(build.exe_path + ": the version text \"" + build.version_text +
                "\" cannot name an archive: " + problem);
  }
  // Force skips the comparison alone. It also gets past a published text that VersionNumber cannot
  // turn into a number, which is why the message below suggests it.
  if (force) return build;
  int new_number = 0;
  int old_number = 0;
  try {
    new_number = VersionNumber(build.version_text);
    old_number = VersionNumber(published);
  } catch (const Error& e) {
    throw Error(entry + ": versions cannot be compared (" + e.what() + "); use --force");
  }
  // The published version goes first and the candidate second; swapped, the test would accept
  // older builds.
  if (!IsNewerRelease(published, old_number, build.version_text, new_number)) {
    throw Error(entry + " " + build.version_text + " is not newer than the published " +
                (published.empty() ? "(none)" : published) + " (use --force to publish it anyway)");
  }
  return build;
}

// An archive once published keeps its bytes: its signature may be in the
// wild, and anyone could serve it again under the name. Other bytes need
// another version.
void RefuseToReplacePublished(const std::string& archive_path,
                              const std::optional<std::string>& published, const std::string& zip) {
  // Identical bytes pass, so a release of the same build can be repeated; the caller then leaves
  // the archive where it is.
  if (!published || *published == zip) return;
  throw Error(archive_path +
              " is already published with other bytes; a signed archive is never replaced "
              "(raise the version of the build instead)");
}

// Checks the options and folders, then gathers archives, signatures, patches and the manifest as
// staged files, and hands them over in a single Commit. The refusals written out in this function
// come before Commit, so one bad build stops the whole release and not just its own entry.
int RunRelease(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (options.operands.size() != 1) throw UsageError("Name one folder of new builds");
  const std::string& builds_folder = options.operands[0];
  const std::string channel = ChannelName(options.Optional("--channel"));
  const int rollout = RolloutPercent(options.Optional("--rollout"));
  const int delta_count = DeltaCount(options.Optional("--deltas"));
  if (!FolderExists(server)) throw Error("Server folder not found: " + server);
  if (!FolderExists(builds_folder)) throw Error("Folder of new builds not found: " + builds_folder);
  // Loaded after the folder checks, so a mistyped folder is reported before the key file is
  // opened.
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);

  Publication publication({server, CommandLineText("release", options), false}, context.out);
  // True ends the command with success before any build is looked at: this is how running the same
  // command again finishes one that was stopped part way.
  if (publication.CompletedAgain()) {
    context.out << "The release is in place\n";
    return 0;
  }
  publication.RequireChannel(channel);
  // A missing manifest is read as empty text. Lines that no build replaces below go unchanged into
  // the new manifest.
  std::array<std::string, 4> lines =
      ManifestEntries(publication.Current(kManifestPath).value_or(""));
  std::vector<Build> builds;
  for (std::size_t i = 0; i < kEntryNames.size(); ++i) {
    // The version to beat is not always the manifest's line: while a revert stands it can be a
    // newer, halted version.
    const std::string floor = VersionToSurpass(publication.published(), kEntryNames[i], lines[i]);
    // An entry without an executable is skipped silently, but one that is not newer throws. A
    // folder holding one old build beside a new one is therefore refused whole unless --force is
    // given.
    if (auto build = FindBuild(i, builds_folder, floor, options.Has("--force"))) {
      builds.push_back(*build);
    }
  }
  // Reached only when none of the executables exists, since the other problems have thrown
  // already.
  if (builds.empty()) {
    throw Error("No new builds in " + builds_folder +
                " (looked for TarnProSis.exe, TarnPDV.exe, TarnPro.exe and QuovaBackUp.exe)");
  }
  std::vector<std::string> zips;
  for (const Build& build : builds) {
    const std::string entry = kEntryNames[build.index];
    const std::string archive = ArchivePath(entry, build.version_text);
    const ProgressStep packing("Packing and signing " + archive);
    // The archive gets the executable's own modification time, not the current time, so packing
    // the same file again does not bring in a new date that would make its bytes differ from the
    // published ones.
    const std::string zip = MakeZip(
        {{entry + ".exe", ReadInputFile(build.exe_path), ModificationTime(build.exe_path)}});
    const std::optional<std::string> published = publication.Current(archive);
    RefuseToReplacePublished(ServerFile(server, archive), published, zip);
    // Past the refusal above, a published archive is known to equal zip, so only a missing one
    // needs staging.
    if (!published) publication.Stage(archive, zip);
    // A new archive needs a signature, and so does a published one whose .minisig is missing. An
    // existing signature stays, as signing again would take a new time from context.now().
    if (!published || !publication.Current(archive + ".minisig")) {
      publication.Stage(archive + ".minisig",
                        SignBytes(key, zip, NamePart(archive), context.now()));
    }
    lines[build.index] = build.version_text;
    // Kept in step with builds: zips[i] belongs to builds[i], and the patch loop relies on that
    // for the archive's size.
    zips.push_back(zip);
  }
  std::vector<PreparedDelta> deltas;
  // Runs after the archives of all builds have passed their checks, so a refused archive is
  // reported before any patch is made.
  for (std::size_t i = 0; i < builds.size(); ++i) {
    const Build& build = builds[i];
    for (PreparedDelta& delta :
         PrepareDeltas(server,
                       {kEntryNames[build.index], build.version_text, ReadInputFile(build.exe_path),
                        static_cast<std::int64_t>(zips[i].size())},
                       delta_count, context.out)) {
      // One already published with these bytes is staged all the same: it
      // is left in place, and the release file lists it.
      publication.Stage(delta.path, delta.bytes);
      // The move empties delta, so it has to follow Stage, which still reads the path and the
      // bytes.
      deltas.push_back(std::move(delta));
    }
  }
  // Built after the loop over builds, when lines holds the new versions beside the kept ones.
  publication.Stage(kManifestPath, ManifestText(lines));
  // The callback receives the release file before it is final and enters this run's rollouts and
  // patches.
  const ReleaseFile release = publication.Commit(key, context.now(), channel, [&](ReleaseFile& r) {
    for (const Build& build : builds) {
      // One percentage serves the builds of the whole run; different shares need separate runs or
      // the rollout command afterwards.
      SetRollout(r, ReleaseRollout{kEntryNames[build.index], build.version_text, rollout, false});
    }
    for (const PreparedDelta& delta : deltas) SetDelta(r, delta.line);
  });
  for (const Build& build : builds) {
    context.out << kEntryNames[build.index] << " " << build.version_text << ": "
                << ArchivePath(kEntryNames[build.index], build.version_text) << "\n";
  }
  context.out << kManifestPath << " updated\n"
              << kReleasePath << " serial " << release.serial << ", rollout " << rollout << " %\n";
  return 0;
}

}  // namespace

// RunRelease asks for options by these exact names. A new one has to be added to the first list if
// it takes a value, to the second if it is a flag, and to the help text.
const Command kReleaseCommand = {
    "release",
    "publish new builds: signed archives, then the manifest",
    "Usage: tarnpro-publish release -s SECRET_KEY_FILE --server DIR NEWBUILDS_DIR [--force]\n"
    "                              [--rollout PERCENT] [--channel NAME] [--deltas N]\n"
    "For each of TarnProSis, TarnPDV, TarnPro and QuovaBackUp whose ENTRY.exe is in\n"
    "NEWBUILDS_DIR with a version newer than the manifest's line: writes\n"
    "DIR/tarnpro/ENTRY_VERSION.zip (ENTRY.exe at its top) and its signature, then\n"
    "DIR/tarnpro/versao.txt, replaced in one step, keeping the lines of the\n"
    "other entries, and last DIR/tarnpro/release.txt (signed): the new serial, the\n"
    "digests of the manifest and the dependency files, and each version's rollout.\n"
    "DIR is the folder the web server offers as /downloads/.\n"
    "  -s FILE       the secret key (password as for keygen)\n"
    "  --server DIR  the update server folder\n"
    "  --force       publish a version that is not newer than the published one\n"
    "  --rollout N   offer the new versions to N % of the installations (default\n"
    "                100); raise it later with tarnpro-publish rollout\n"
    "  --channel C   the channel the release file names (default producao); a\n"
    "                launcher takes only its own (setting CANAL). One channel per\n"
    "                folder: a folder that publishes another one is refused\n"
    "  --deltas N    also publish DIR/tarnpro/ENTRY_FROM_TO.delta, a binary patch\n"
    "                to each new build from each of the N newest older versions\n"
    "                whose archives are in DIR (default 3, 0 for none); each is\n"
    "                applied and compared first, and left out unless it is\n"
    "                smaller than half of the archive\n"
    "An archive or patch already on the server is never replaced by other bytes: a\n"
    "new build needs a new version. Stopped part way, the command leaves the folder\n"
    "as it was or completes it when run again.\n",
    {"-s", "--server", "--rollout", "--channel", "--deltas"},
    {"--force"},
    RunRelease};

}  // namespace tarnpro::publish
