// revert: take an entry back to an older published version.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "commands.h"
#include "file_output.h"
#include "formats/version_numbers.h"
#include "publication.h"
#include "publication_check.h"
#include "release/trusted_keys.h"
#include "release_record.h"
#include "server_layout.h"
#include "signature/signature.h"

namespace tarnpro::publish {

namespace {

// Takes one entry back to an older version that is still published. RunRevert checks that the
// target lies behind the published line and that its archive can be installed, gathers the newer
// versions to halt, then stages the manifest and commits the halts together with the revert line.
// Newer is the strict comparison behind both the direction check and the choice of versions to
// halt. Nothing is staged until these checks have passed, and a revert already in full effect ends
// without a commit.
bool Newer(const std::string& than, const std::string& version) {
  return IsNewerRelease(than, VersionNumber(than), version, VersionNumber(version));
}

// The archive of the version must be one a launcher installs: there, signed
// under its own name by a key the published release file trusts, holding
// ENTRY.exe at its top. (The publication checks it again, with everything
// else, before it is decided.)
void CheckPublishedArchive(const std::string& server, const std::string& entry,
                           const std::string& version, const ReleaseFile& published) {
  const std::string archive = ArchivePath(entry, version);
  const std::string file = ServerFile(server, archive);
  if (!FileExists(file)) {
    throw Error(entry + " " + version + " is not published (" + archive + " is missing)");
  }
  if (!FileExists(file + kSignatureSuffix)) throw Error(archive + " has no signature");
  // The name is part of the check, so a validly signed archive of another version, copied under
  // this name, does not pass.
  const SignatureVerdict verdict =
      CheckFileSignatureWithKeys(file, std::nullopt, ReadWholeFile(file + kSignatureSuffix),
                                 KeysToTrust(published), NamePart(archive));
  if (!verdict.valid) throw Error(archive + ": " + verdict.reason);
  // A valid signature vouches for the bytes but not for what they hold, so the executable is
  // looked for separately.
  if (!HoldsEntryExecutable(file, entry)) {
    throw Error(archive + " holds no " + entry + ".exe at its top");
  }
}

// Every version of the entry newer than the one taken back to: the
// published line, the archives in the folder, and what an earlier revert
// halted.
std::vector<std::string> VersionsToHalt(const std::string& server, const std::string& entry,
                                        const std::string& version, const std::string& line,
                                        const ReleaseFile& published) {
  // The sources overlap on purpose. The published line may have lost its archive, and the release
  // file may list versions whose archives are gone; all of them may still be installed somewhere.
  std::vector<std::string> candidates = ArchivedVersions(server, entry);
  candidates.push_back(line);
  for (const ReleaseRollout& rollout : published.rollouts) {
    if (rollout.entry == entry) candidates.push_back(rollout.version);
  }
  std::vector<std::string> newer;
  for (const std::string& candidate : candidates) {
    if (VersionTextProblem(candidate).empty() && Newer(version, candidate) &&
        std::find(newer.begin(), newer.end(), candidate) == newer.end()) {
      newer.push_back(candidate);
    }
  }
  // Sorted as text, not by version, so 1.10 comes before 1.9. This settles only the order in which
  // the halts are set and printed.
  std::sort(newer.begin(), newer.end());
  return newer;
}

int RunRevert(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (options.operands.size() != 2)
    throw UsageError("Name one entry and the version to go back to");
  const std::string& entry = options.operands[0];
  const std::string& version = options.operands[1];
  const std::size_t index = EntryIndex(entry);
  // The version is typed by the operator and becomes part of a file name, so a bad one is a usage
  // error, raised before the key is loaded.
  if (const std::string problem = VersionTextProblem(version); !problem.empty()) {
    throw UsageError("The version \"" + version + "\" cannot name an archive: " + problem);
  }
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);
  Publication publication({server, CommandLineText("revert", options), false}, context.out);
  if (publication.CompletedAgain()) {
    context.out << entry << ": taken back to " << version << "\n";
    return 0;
  }
  const std::optional<ReleaseFile>& published = publication.published();
  // The halts and the revert line exist only in the release file; a manifest alone could not carry
  // them.
  if (!published) {
    throw Error(std::string("No ") + kReleasePath +
                ": a revert travels in the signed release file (publish with release first)");
  }
  ManifestEntryLines lines = ManifestEntries(publication.Current(kManifestPath).value_or(""));
  const std::string line = lines[index];
  if (line.empty()) throw Error(entry + " has no published version in " + kManifestPath);
  const ReleaseRevert* standing = published->Revert(entry);
  // True only when the release file names this very revert and the manifest already shows the
  // version. Without this exception, the check below would refuse a repeated revert, because a
  // version is not newer than itself.
  const bool again = standing && standing->version == version && line == version;
  if (!again && !Newer(version, line)) {
    throw Error(entry + " " + version + " is not older than the published " + line +
                ": a revert only goes back (publish a newer build with release)");
  }
  CheckPublishedArchive(server, entry, version, *published);
  const std::vector<std::string> halted = VersionsToHalt(server, entry, version, line, *published);
  // A version without a rollout line counts as not halted. With nothing newer at all the result is
  // true, as all_of gives for an empty range.
  const bool all_halted = std::all_of(halted.begin(), halted.end(), [&](const std::string& v) {
    const ReleaseRollout* rollout = published->Rollout(entry, v);
    return rollout && rollout->halted;
  });
  // Both conditions are needed. If a newer archive has turned up since the first revert,
  // all_halted is false and the run goes on to commit again, halting that one too.
  if (again && all_halted) {
    // A revert run again after it was placed (the first run stopped or its
    // output was lost): nothing is left to do.
    context.out << entry << " is already taken back to " << version << " (" << kReleasePath
                << " serial " << published->serial << ")\n";
    return 0;
  }

  lines[index] = version;
  publication.Stage(kManifestPath, ManifestText(lines));
  const ReleaseFile release =
      publication.Commit(key, context.now(), publication.Channel(), [&](ReleaseFile& r) {
        // Each newer version is set to 0 percent and halted, replacing the staged percent it may
        // have had.
        for (const std::string& newer : halted) SetRollout(r, {entry, newer, 0, true});
        // An entry has at most one revert line: after a revert to 1.3, going back to 1.2 removes
        // the 1.3 line before adding its own. Reverts of other entries are left alone.
        std::erase_if(r.reverts, [&](const ReleaseRevert& old) { return old.entry == entry; });
        r.reverts.push_back({entry, version});
      });
  for (const std::string& newer : halted) context.out << entry << " " << newer << ": halted\n";
  context.out << entry << " " << version << ": taken back to, " << kManifestPath << " updated\n"
              << kReleasePath << " serial " << release.serial << "\n";
  return 0;
}

}  // namespace

// ENTRY and VERSION are operands, not options, so they appear in neither list; RunRevert itself
// insists on exactly two.
const Command kRevertCommand = {
    "revert",
    "take an entry back to an older published version",
    "Usage: tarnpro-publish revert -s SECRET_KEY_FILE --server DIR ENTRY VERSION\n"
    "Takes ENTRY back to VERSION, older than its published version and still\n"
    "published (DIR/tarnpro/ENTRY_VERSION.zip and its signature, checked): halts\n"
    "every version of ENTRY newer than VERSION, writes VERSION back as ENTRY's\n"
    "line of DIR/tarnpro/versao.txt, and writes \"revert ENTRY VERSION\" into\n"
    "DIR/tarnpro/release.txt (signed). Launchers that verify it and run a halted\n"
    "version of ENTRY are offered VERSION (asked as for any update; the argument\n"
    "S installs it at once); no other installation is offered it. rollout ENTRY\n"
    "PERCENT stages the way back. A release of a build newer than every halted\n"
    "version ends the revert.\n"
    "  -s FILE       the secret key (password as for keygen)\n"
    "  --server DIR  the update server folder (offered as /downloads/)\n",
    {"-s", "--server"},
    {},
    RunRevert};

}  // namespace tarnpro::publish
