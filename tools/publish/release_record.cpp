/*
 * Builds the next signed release file from the published one, the bytes about to be placed in the
 * server folder, and a change supplied by the command. PrepareRelease does this without placing
 * anything, and PlaceRelease then writes its result. The file has to describe the folder as it
 * will be served, so pending bytes are looked up before those on disk. Smaller functions give the
 * commands the version to beat, the rollout percentage and the key's public line.
 */
#include "release_record.h"

#include <algorithm>
#include <charconv>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "file_output.h"
#include "formats/version_numbers.h"
#include "options.h"
#include "server_layout.h"
#include "signature/crypto.h"
#include "signature/signature.h"

namespace tarnpro::publish {

namespace {

std::string DigestHex(const std::string& bytes) {
  Blake2b hash(64);
  hash.Update(bytes);
  return HexText(hash.Final());
}

// The file line of a path, from the pending bytes or the server folder;
// nullopt when neither holds the file.
std::optional<ReleaseFileEntry> FileLine(const std::string& server, const std::string& path,
                                         const std::map<std::string, std::string>& pending) {
  if (const auto found = pending.find(path); found != pending.end()) {
    return ReleaseFileEntry{path, static_cast<std::int64_t>(found->second.size()),
                            DigestHex(found->second)};
  }
  const std::string file = ServerFile(server, path);
  if (!FileExists(file)) return std::nullopt;
  const std::string bytes = ReadInputFile(file);
  return ReleaseFileEntry{path, static_cast<std::int64_t>(bytes.size()), DigestHex(bytes)};
}

// The manifest's lines as they will be served.
std::array<std::string, 4> ManifestAsServed(const std::string& server,
                                            const std::map<std::string, std::string>& pending) {
  if (const auto found = pending.find(kManifestPath); found != pending.end()) {
    return ManifestEntries(found->second);
  }
  const std::string file = ServerFile(server, kManifestPath);
  // Without a manifest in either place the four lines are empty, and PrepareRelease then writes no
  // rollout lines.
  return FileExists(file) ? ManifestEntries(ReadInputFile(file)) : std::array<std::string, 4>{};
}

}  // namespace

bool ListsKey(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string VersionToSurpass(const std::optional<ReleaseFile>& published, const std::string& entry,
                             const std::string& manifest_line) {
  const ReleaseRevert* revert = published ? published->Revert(entry) : nullptr;
  // A revert counts only while it names the manifest's line; once another version is published the
  // line itself is the floor again.
  if (!revert || revert->version != manifest_line) return manifest_line;
  std::string newest = manifest_line;
  for (const ReleaseRollout& rollout : published->rollouts) {
    // With the manifest reverted to 4 and versions 3, 5 and 6 halted, 3 is passed over and the
    // result is 6. The entry and the halt are tested first, so versions of other lines are never
    // turned into numbers.
    if (rollout.entry == entry && rollout.halted &&
        IsNewerRelease(newest, VersionNumber(newest), rollout.version,
                       VersionNumber(rollout.version))) {
      newest = rollout.version;
    }
  }
  return newest;
}

int RolloutPercent(const std::string& text) {
  if (text.empty()) return 100;
  int percent = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
  // The end test refuses "50%" and "12.5", since parsing must use up the whole text. 0 is allowed.
  if (error != std::errc() || end != text.data() + text.size() || percent < 0 || percent > 100) {
    throw UsageError("A rollout is a whole percentage from 0 to 100, not \"" + text + "\"");
  }
  return percent;
}

std::string PublicKeyLine(const SecretKey& key) {
  const std::string text = PublicKeyFileText(key);
  // Takes the second line of the key file's text, after the comment line. If no line end follows
  // it, npos - start still reaches to the end of the text.
  const std::size_t start = text.find('\n') + 1;
  return text.substr(start, text.find('\n', start) - start);
}

std::optional<ReleaseFile> PublishedRelease(const std::string& server) {
  const std::string file = ServerFile(server, kReleasePath);
  if (!FileExists(file)) return std::nullopt;
  try {
    return ParseRelease(ReadInputFile(file));
  } catch (const Error& e) {
    throw Error(std::string(kReleasePath) + ": " + e.what());
  }
}

PreparedRelease PrepareRelease(const std::string& server, const SecretKey& key, std::int64_t now,
                               const std::map<std::string, std::string>& pending,
                               const std::function<void(ReleaseFile&)>& change) {
  const std::string signer = PublicKeyLine(key);
  const std::optional<ReleaseFile> published = PublishedRelease(server);
  // A key that is only announced in next_keys passes here, but the check before signing wants it
  // in keys, so change has to move it there.
  if (published && !ListsKey(published->keys, signer) && !ListsKey(published->next_keys, signer)) {
    throw Error("the published " + std::string(kReleasePath) +
                " does not trust this key; sign with a key it lists (see rotate and retire)");
  }
  ReleaseFile release = published.value_or(ReleaseFile{});
  if (!published) release.keys = {signer};
  // The serial grows even when this computer's clock went back.
  release.serial = std::max(published ? published->serial + 1 : 1, now);
  // The date follows the clock while the serial does not: with serial 500 published and a clock at
  // 400, the new file gets serial 501 and date 400.
  release.published = now;
  // Rebuilt from nothing, so a dependency file that is gone from the folder loses its line and
  // changed bytes get a new digest.
  release.files.clear();
  if (auto line = FileLine(server, kManifestPath, pending)) release.files.push_back(*line);
  for (const DependencyFile& dependency : kDependencyFiles) {
    if (auto line = FileLine(server, dependency.path, pending)) release.files.push_back(*line);
  }
  // Runs with the file lines already in place. The rollouts and reverts it sets still go through
  // the selection below, and its edits to the keys are checked before signing.
  change(release);

  const std::array<std::string, 4> lines = ManifestAsServed(server, pending);
  // Collected in a second list because release.rollouts is still being read, by Rollout here and
  // by the loop over halted lines. It replaces the old list only at the end.
  std::vector<ReleaseRollout> rollouts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const ReleaseRollout* set = release.Rollout(kEntryNames[i], lines[i]);
    rollouts.push_back(set ? *set : ReleaseRollout{kEntryNames[i], lines[i], 100, false});
  }
  // Has to come before the loop over halted lines, which asks Revert for the reverts that still
  // stand. If the manifest moves from 4 to 6, the revert to 4 goes, and with it the halted line of
  // 5.
  std::erase_if(release.reverts, [&](const ReleaseRevert& revert) {
    const auto entry = std::find(kEntryNames.begin(), kEntryNames.end(), revert.entry);
    // The unknown entry is tested first, so the index into lines is valid.
    return entry == kEntryNames.end() || lines[entry - kEntryNames.begin()] != revert.version;
  });
  for (const ReleaseRollout& rollout : release.rollouts) {
    const ReleaseRevert* revert = release.Revert(rollout.entry);
    // The version reverted to is the manifest's line and was added above; leaving it out here
    // avoids a second line for it.
    if (revert && rollout.halted && rollout.version != revert->version) rollouts.push_back(rollout);
  }
  release.rollouts = std::move(rollouts);
  if (!ListsKey(release.keys, signer)) {
    throw Error("the new release file would not list the key that signs it");
  }
  // The text is made after the last edit to release. The signature covers exactly these bytes, so
  // nothing may change them afterwards.
  PreparedRelease prepared{release, ReleaseText(release), ""};
  if (prepared.text.size() > static_cast<std::size_t>(kMaxReleaseBytes)) {
    throw Error("the new release file would hold " + std::to_string(prepared.text.size()) +
                " bytes, more than the " + std::to_string(kMaxReleaseBytes) + " a launcher reads");
  }
  prepared.signature = SignBytes(key, prepared.text, kReleaseName, now);
  return prepared;
}

void PlaceRelease(const std::string& server, const PreparedRelease& prepared) {
  // A first publication may find no such folder yet.
  MakeFolder(ServerFile(server, "tarnpro"));
  PlaceFile(ServerFile(server, kReleasePath), prepared.text);
  PlaceFile(ServerFile(server, kReleasePath) + ".minisig", prepared.signature);
}

}  // namespace tarnpro::publish
