// release: archives of new builds, signed, then the manifest.
#include <array>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/hex_text.h"
#include "commands.h"
#include "file_output.h"
#include "formats/pe_version_reader.h"
#include "formats/version_numbers.h"
#include "progress.h"
#include "publication.h"
#include "release_deltas.h"
#include "release_record.h"
#include "server_layout.h"
#include "signature/crypto.h"
#include "signature/signature.h"
#include "zip_writer.h"

namespace tarnpro::publish {

namespace {

// Turns a folder of new builds into one publication: RunRelease finds a build per entry, weighs it
// against the published line, zips and signs those it accepts, prepares patches, stages the
// manifest, then commits the release file. Build carries a candidate through these steps, and its
// index is the entry's position both in kEntryNames and in the manifest lines. The lists of zip
// files and zip sizes run parallel to the list of builds, so the patch step depends on their
// common order. Everything is staged on one Publication and settled by a single Commit at the end.
struct Build {
  std::size_t index = 0;  // in table order
  std::string exe_path;
  std::string version_text;
  bool newer = true;  // than the published line; only --force takes one that is not
};

// The build of one entry in the folder, compared with the published line;
// nothing when the folder holds no executable for it. Raises Error for a
// build that cannot be published at all.
std::optional<Build> FindBuild(std::size_t index, const std::string& builds_folder,
                               const std::string& published, bool force) {
  const std::string entry = kEntryNames[index];
  Build build{index, JoinPath(builds_folder, entry + ".exe"), ""};
  // A missing executable is no error: the caller skips the entry, and its manifest line stays as
  // published.
  if (!FileExists(build.exe_path)) return std::nullopt;
  try {
    build.version_text = ReadVersionText(build.exe_path);
  } catch (const Error& e) {
    throw Error(build.exe_path + ": no version to publish (" + e.what() + ")");
  }
  // The text becomes part of the archive's file name, so it is checked before versions are
  // compared; --force does not get past this check.
  const std::string problem = VersionTextProblem(build.version_text);
  if (!problem.empty()) {
    throw Error(build.exe_path + ": the version text \"" + build.version_text +
                "\" cannot name an archive: " + problem);
  }
  int new_number = 0;
  int old_number = 0;
  // Both conversions share one handler, so an unusable number on either side, the new build's or
  // the published line's, makes the pair incomparable.
  try {
    new_number = VersionNumber(build.version_text);
    old_number = VersionNumber(published);
  } catch (const Error& e) {
    if (!force) {
      throw Error(entry + ": versions cannot be compared (" + e.what() + "); use --force");
    }
    // With --force an incomparable build goes on, but counts as not newer. RolloutOf then treats
    // it as a republication and keeps the rollout of the line it replaces.
    build.newer = false;
    return build;
  }
  build.newer = IsNewerRelease(published, old_number, build.version_text, new_number);
  return build;
}

// Worded for two uses: as the reason in the error when no build is left to publish, and as a
// closing line when others were. An empty published version prints as "(none)".
std::string PassedOver(const Build& build, const std::string& published) {
  return std::string(kEntryNames[build.index]) + " " + build.version_text +
         " is not newer than the published " + (published.empty() ? "(none)" : published) +
         " (--force republishes it)";
}

// A forced build takes over the rollout of the line it replaces, halted
// included: republishing never widens what a staged or halted line reaches.
// --rollout decides where given, and a line without one takes the default.
ReleaseRollout RolloutOf(const Build& build, const std::string& replaced,
                         const std::optional<ReleaseFile>& published, int percent,
                         bool percent_given) {
  const std::string entry = kEntryNames[build.index];
  // Starts from the requested percent, not halted; only a forced build without --rollout gets past
  // the next test. For example, with the replaced line halted at 25 percent, such a build comes
  // out at 25 and halted, while the same build with --rollout 50 comes out at 50 and not halted.
  ReleaseRollout rollout{entry, build.version_text, percent, false};
  if (build.newer || percent_given || !published) return rollout;
  // Looked up under the replaced version, not the build's own: the rollout to carry over belongs
  // to the line that was published before this run.
  if (const ReleaseRollout* before = published->Rollout(entry, replaced)) {
    rollout.percent = before->percent;
    rollout.halted = before->halted;
  }
  return rollout;
}

// An archive once published keeps its bytes: its signature may be in the
// wild, and anyone could serve it again under the name. Other bytes need
// another version. A file the folder's keys never signed under the name is
// no published archive, and one whose signature no longer holds is damaged:
// each says what to do instead.
void RefuseToReplacePublished(const std::string& archive_path,
                              const std::optional<std::string>& published,
                              const std::optional<std::string>& signature,
                              const std::vector<std::string>& keys, const std::string& zip,
                              const std::string& zip_digest) {
  // Nothing under the name, or the very same bytes, is no conflict. Sizes are compared first, so
  // the published file is hashed only when they agree.
  if (!published ||
      (FileSizeOf(*published) == FileSizeOf(zip) && Blake2b512OfFile(*published) == zip_digest)) {
    return;
  }
  const std::string name = NamePart(archive_path);
  if (!signature) {
    throw Error(archive_path +
                " is in the folder but has no signature, so it is no published "
                "archive: move it away, then run release again");
  }
  // From here on the bytes are known to differ from the new zip. The verdict on the existing file
  // only decides which message is raised; no path below returns normally.
  const SignatureVerdict verdict =
      CheckFileSignatureWithKeys(archive_path, std::nullopt, *signature, keys, name);
  if (verdict.valid) {
    throw Error(archive_path +
                " is already published with other bytes; a signed archive is never replaced "
                "(raise the version of the build instead)");
  }
  // Tells damage from a foreign signature by the opening words of the verdict's reason. If that
  // wording changes in the signature check, this test must change with it, or a damaged archive is
  // reported by the last message instead.
  if (verdict.reason.starts_with("the file's bytes do not match")) {
    throw Error(archive_path +
                " does not match its signature (damaged since it was published): put back its "
                "published bytes from a backup, or raise the version of the build");
  }
  throw Error(archive_path + " is in the folder but no key this folder trusts signed it (" +
              verdict.reason +
              "), so it is no published archive: move it and its .minisig "
              "away, then run release again");
}

// Checks options and folders before loading the secret key, and decides which builds to take
// before staging anything. Returns 0 when the release is in place; failures leave as exceptions.
int RunRelease(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (options.operands.size() != 1) throw UsageError("Name one folder of new builds");
  const std::string& builds_folder = options.operands[0];
  const int rollout = RolloutPercent(options.Optional("--rollout"));
  const int delta_count = DeltaCount(options.Optional("--deltas"));
  const std::string background_text = options.Optional("--background");
  // Three states: on, off, or not given. Not given must stay distinct from off, because only a
  // given choice is written into the release file in the commit below.
  const std::optional<bool> background =
      background_text.empty() ? std::nullopt
                              : std::optional<bool>(BackgroundChoice(background_text));
  if (!FolderExists(server)) throw Error("Server folder not found: " + server);
  if (!FolderExists(builds_folder)) throw Error("Folder of new builds not found: " + builds_folder);
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);

  Publication publication({server, CommandLineText("release", options), false}, context.out);
  // When opening the publication has already brought this command to its end, the run stops here,
  // so that nothing is staged or signed a second time.
  if (publication.CompletedAgain()) {
    context.out << "The release is in place\n";
    return 0;
  }
  // A missing manifest is read as an empty text, so a first release takes the same path as later
  // ones.
  const ManifestEntryLines published_lines =
      ManifestEntries(publication.Current(kManifestPath).value_or(""));
  // A working copy that receives the new versions. published_lines keeps the old ones, which
  // RolloutOf needs later to find the rollout being replaced.
  ManifestEntryLines lines = published_lines;
  std::vector<Build> builds;
  std::vector<std::string> passed_over;
  for (std::size_t i = 0; i < kEntryNames.size(); ++i) {
    // The version to beat comes from the published release file and the manifest line together, so
    // it need not equal the manifest line alone.
    const std::string floor = VersionToSurpass(publication.published(), kEntryNames[i], lines[i]);
    const std::optional<Build> build = FindBuild(i, builds_folder, floor, options.Has("--force"));
    if (!build) continue;
    // --force takes every build found, newer or not; without it a build that is not newer is only
    // remembered for the messages.
    if (build->newer || options.Has("--force")) {
      builds.push_back(*build);
    } else {
      passed_over.push_back(PassedOver(*build, floor));
    }
  }
  // Having nothing to publish is an error, not a silent success. The message gives the names
  // looked for, or the builds that were found but passed over.
  if (builds.empty()) {
    std::string why = " (looked for TarnProSis.exe, TarnPDV.exe, TarnPro.exe and QuovaBackUp.exe)";
    if (!passed_over.empty()) {
      why = ": ";
      // The text starts as the two characters ": ", so a length above 2 means a line is already
      // there and a "; " has to come first.
      for (const std::string& line : passed_over) why += (why.size() > 2 ? "; " : "") + line;
    }
    throw Error("No new builds in " + builds_folder + why);
  }
  // With no release file published yet there are no trusted keys to read, so the key signing this
  // release stands in as the only one.
  const std::vector<std::string> trusted = publication.published()
                                               ? KeysToTrust(*publication.published())
                                               : std::vector<std::string>{PublicKeyLine(key)};
  // Settled before the archive loop, so a channel that is refused stops the run before any build
  // is zipped.
  const std::string channel = publication.ChannelToSign(options.Optional("--channel"));
  // Each archive and patch is staged as a file on the server's file system,
  // zipped from the build and hashed as streams: none is held in memory.
  std::vector<std::int64_t> zip_sizes;
  std::vector<std::string> zip_files;  // staged, or served with the same bytes
  for (const Build& build : builds) {
    const std::string entry = kEntryNames[build.index];
    const std::string archive = ArchivePath(entry, build.version_text);
    const ProgressStep packing("Packing and signing " + archive);
    const std::string zip = publication.NewStagedFile();
    try {
      // The executable's own modification time goes in, not the clock of this run: the zip's bytes
      // are compared with a published archive below, so a rerun over the same file should not
      // differ by its date.
      WriteZipFile({{entry + ".exe", build.exe_path, ModificationTime(build.exe_path)}}, zip);
    } catch (const Error& e) {
      throw Error("Cannot stage the archive " + archive + ": " + e.what());
    }
    FileStep();
    // Hashed once: listed and signed by the same digest.
    const std::string digest = Blake2b512OfFile(zip);
    const std::optional<std::string> published = publication.CurrentFile(archive);
    // Has to come before the signature is staged: past this call, an archive already in the folder
    // is known to have the same bytes as the new zip.
    RefuseToReplacePublished(ServerFile(server, archive), published,
                             publication.Current(archive + kSignatureSuffix), trusted, zip, digest);
    // A new signature is made when the archive or its signature is missing. When both are there,
    // the existing signature is kept.
    if (!published || !publication.Current(archive + kSignatureSuffix)) {
      publication.Stage(archive + kSignatureSuffix,
                        SignDigest(key, digest, NamePart(archive), context.now()));
    }
    lines[build.index] = build.version_text;
    zip_sizes.push_back(FileSizeOf(zip).value_or(0));
    // The patch step reads this path later. It must be the served file when there is one, because
    // the staged copy is deleted just below.
    zip_files.push_back(published.value_or(zip));
    if (published) {
      DeleteFileIfPresent(zip);
    } else {
      // Staging takes the digest as hex text, while signing above takes it as it came from the
      // hash.
      publication.StageFile(archive, zip, HexText(digest));
    }
  }
  // Runs once all archives are staged. Index i picks the build, its zip and its size from three
  // parallel lists, so the archive loop must add to both zip lists for each build.
  std::vector<ReleaseDelta> deltas;
  for (std::size_t i = 0; i < builds.size(); ++i) {
    const Build& build = builds[i];
    for (PreparedDelta& delta : PrepareDeltas(
             server, {kEntryNames[build.index], build.version_text, zip_files[i], zip_sizes[i]},
             delta_count, [&] { return publication.NewStagedFile(); }, context.out)) {
      // One already published with these bytes is staged all the same: it
      // is left in place, and the release file lists it.
      publication.StageFile(delta.path, delta.file, delta.line.patch_hex);
      // Moved from only after StageFile has read the patch digest out of the same line.
      deltas.push_back(std::move(delta.line));
    }
  }
  // Written from all the lines, so entries without a build in this run keep their published
  // version.
  publication.Stage(kManifestPath, ManifestText(lines));
  // The callback edits the release file as part of the commit: rollouts first, then patches, then
  // the background mode if one was given.
  const ReleaseFile release = publication.Commit(key, context.now(), channel, [&](ReleaseFile& r) {
    for (const Build& build : builds) {
      // The last argument tells a given --rollout from the default, which the percent alone cannot
      // show.
      SetRollout(r, RolloutOf(build, published_lines[build.index], publication.published(), rollout,
                              !options.Optional("--rollout").empty()));
    }
    for (const ReleaseDelta& delta : deltas) SetDelta(r, delta);
    if (background) r.background = background;
  });
  for (const Build& build : builds) {
    const std::string entry = kEntryNames[build.index];
    // Read back from the committed release file, since a forced build may have taken over another
    // rollout: one inherited at 25 percent prints 25, not the default 100.
    const ReleaseRollout* placed = release.Rollout(entry, build.version_text);
    context.out << entry << " " << build.version_text << ": "
                << ArchivePath(entry, build.version_text) << ", rollout "
                << (placed && placed->halted
                        ? std::string("halted")
                        : std::to_string(placed ? placed->percent : rollout) + " %")
                << "\n";
  }
  for (const std::string& line : passed_over) context.out << "Passed over: " << line << "\n";
  context.out << kManifestPath << " updated\n"
              << kReleasePath << " serial " << release.serial << "\n";
  return 0;
}

}  // namespace

// The first list holds the options that take a value, the second the bare flags. A new option
// belongs in one of them and in the usage text.
const Command kReleaseCommand = {
    "release",
    "publish new builds: signed archives, then the manifest",
    "Usage: tarnpro-publish release -s SECRET_KEY_FILE --server DIR NEWBUILDS_DIR [--force]\n"
    "                              [--rollout PERCENT] [--channel NAME] [--deltas N]\n"
    "                              [--background on|off]\n"
    "For each of TarnProSis, TarnPDV, TarnPro and QuovaBackUp whose ENTRY.exe is in\n"
    "NEWBUILDS_DIR with a version newer than the manifest's line (the others are\n"
    "named and passed over): writes\n"
    "DIR/tarnpro/ENTRY_VERSION.zip (ENTRY.exe at its top) and its signature, then\n"
    "DIR/tarnpro/versao.txt, replaced in one step, keeping the lines of the\n"
    "other entries, and last DIR/tarnpro/release.txt (signed): the new serial, the\n"
    "digests of the manifest and the dependency files, and each version's rollout.\n"
    "DIR is the folder the web server offers as /downloads/.\n"
    "  -s FILE       the secret key (password as for keygen)\n"
    "  --server DIR  the update server folder\n"
    "  --force       also publish the builds that are not newer than the published\n"
    "                line (republishing on purpose); such a build keeps the rollout\n"
    "                of the line it replaces, halted included, unless --rollout is\n"
    "                given\n"
    "  --rollout N   offer the new versions to N % of the installations (default\n"
    "                100); raise it later with tarnpro-publish rollout\n"
    "  --channel C   the channel the release file names: required on a folder's\n"
    "                first release file (producao for the shops), the folder's own\n"
    "                after; a launcher takes only its own (setting CANAL). One\n"
    "                channel per folder: a folder that publishes another is refused\n"
    "  --deltas N    also publish DIR/tarnpro/ENTRY_FROM_TO.delta, a binary patch\n"
    "                to each new build from each of the N newest older versions\n"
    "                whose archives are in DIR (default 3, 0 for none); each is\n"
    "                applied and compared first, and left out unless it is\n"
    "                smaller than half of the archive; for executables also\n"
    "                ENTRY_FROM_TO.delta2, the executable-aware patch that\n"
    "                current launchers take, where it is smaller\n"
    "  --background on|off  the default of the launcher's background mode for\n"
    "                shops without SEGUNDOPLANO (kept as published when not\n"
    "                given; change it later with tarnpro-publish background)\n"
    "An archive or patch already on the server is never replaced by other bytes: a\n"
    "new build needs a new version. Stopped part way, the command leaves the folder\n"
    "as it was or completes it when run again.\n",
    {"-s", "--server", "--rollout", "--channel", "--deltas", "--background"},
    {"--force"},
    RunRelease};

}  // namespace tarnpro::publish
