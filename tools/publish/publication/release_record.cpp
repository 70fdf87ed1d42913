/*
 * Makes the text of the next release file in two stages. NextRelease copies the published file,
 * renews its serial, date and file list, runs the caller's change on the copy, and only then trims
 * patch, rollout and revert lines to fit the manifest. CheckedReleaseText turns the result into
 * text and returns it only once it reads back the same. SetRollout and SetDelta edit a release in
 * place, while the command line helpers return a value or throw UsageError. Nothing is kept
 * between calls.
 */
#include "release_record.h"

#include <algorithm>
#include <charconv>

#include "base/error.h"
#include "formats/version_numbers.h"
#include "options.h"
#include "server_layout.h"
#include "signature/crypto.h"

namespace tarnpro::publish {

std::string VersionToSurpass(const std::optional<ReleaseFile>& published, const std::string& entry,
                             const std::string& manifest_line) {
  const ReleaseRevert* revert = published ? published->Revert(entry) : nullptr;
  // A revert that names another version than the manifest line no longer stands, so it must not
  // raise the bar.
  if (!revert || revert->version != manifest_line) return manifest_line;
  std::string newest = manifest_line;
  for (const ReleaseRollout& rollout : published->rollouts) {
    if (rollout.entry == entry && rollout.halted &&
        IsNewerRelease(newest, VersionNumber(newest), rollout.version,
                       VersionNumber(rollout.version))) {
      newest = rollout.version;
    }
  }
  return newest;
}

void SetRollout(ReleaseFile& release, const ReleaseRollout& rollout) {
  // The pointer leads into the release's own list, so an existing line keeps its place.
  if (ReleaseRollout* set = release.Rollout(rollout.entry, rollout.version)) {
    *set = rollout;
  } else {
    release.rollouts.push_back(rollout);
  }
}

void SetDelta(ReleaseFile& release, const ReleaseDelta& delta) {
  // The format is part of the identity, so patches between the same versions in two formats stand
  // side by side. A replaced line moves to the end.
  std::erase_if(release.deltas, [&](const ReleaseDelta& d) {
    return d.entry == delta.entry && d.from == delta.from && d.to == delta.to &&
           d.format == delta.format;
  });
  release.deltas.push_back(delta);
}

int RolloutPercent(const std::string& given) {
  if (given.empty()) return 100;
  // "60%" and "60 %" as the tool prints a rollout, or the bare number.
  std::string text = given;
  // The sign goes first, then one blank: "60 %" becomes "60 " and then "60". A second blank stays
  // and is refused below.
  if (text.ends_with('%')) text.pop_back();
  if (text.ends_with(' ')) text.pop_back();
  int percent = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
  // from_chars stops at the first character it cannot use, so "60.5" fails on the end check. A
  // lone "%" is empty by now, and "-5" parses but is out of range.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || percent < 0 ||
      percent > 100) {
    throw UsageError("A rollout is a whole percentage from 0 to 100, not \"" + given + "\"");
  }
  return percent;
}

bool BackgroundChoice(const std::string& text) {
  if (text != "on" && text != "off") {
    throw UsageError("The background default is on or off, not \"" + text + "\"");
  }
  return text == "on";
}

std::string ChannelName(const std::string& text) {
  if (text.empty()) return kDefaultReleaseChannel;
  // Bytes of non-ASCII text fail whether char is signed (negative) or unsigned (above 126).
  const bool word =
      std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
  if (!word) {
    throw UsageError("A channel is one word of letters, digits and signs, not \"" + text + "\"");
  }
  return text;
}

std::string PublicKeyLine(const SecretKey& key) {
  const std::string text = PublicKeyFileText(key);
  // Skips the first line of the key file's text and takes the second. Without a closing newline
  // the length is still large enough for substr to run to the end.
  const std::size_t start = text.find('\n') + 1;
  return text.substr(start, text.find('\n', start) - start);
}

ReleaseFile NextRelease(const std::optional<ReleaseFile>& published, const std::string& signer,
                        std::int64_t serial, std::int64_t now, const std::string& channel,
                        const ServedAfter& final, const std::function<void(ReleaseFile&)>& change) {
  // An announced key is accepted here so that it can sign the release that begins to list it.
  if (published && !ListsKey(published->keys, signer) && !ListsKey(published->next_keys, signer)) {
    throw Error("the published " + std::string(kReleasePath) +
                " does not trust this key; sign with a key it lists (see rotate and retire)");
  }
  ReleaseFile release = published.value_or(ReleaseFile{});
  if (!published) release.keys = {signer};
  release.serial = serial;
  release.published = now;
  release.channel = channel;
  // Both lists start empty: old digests must not outlive the files they describe, and
  // previous_files holds only what change puts there.
  release.files.clear();
  release.previous_files.clear();
  // Asks serves first, because listed may only be called for a served path.
  const auto list = [&](const std::string& path) {
    if (final.serves(path)) release.files.push_back(final.listed(path));
  };
  list(kManifestPath);
  for (const DependencyFile& dependency : kDependencyFiles) list(DependencyServerPath(dependency));
  const ManifestEntryLines lines =
      final.manifest ? ManifestEntries(*final.manifest) : ManifestEntryLines{};
  // Each offered archive is pinned too (its own signature stays as it is).
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty()) list(ArchivePath(kEntryNames[i], lines[i]));
  }
  // Runs after the file list is built and before the trimming, so change can alter the list, and
  // the patches, rollouts and reverts it adds still obey the rules below.
  change(release);
  // Patches only to the versions offered, and only those that are served.
  std::erase_if(release.deltas, [&](const ReleaseDelta& delta) {
    const auto index = std::find(kEntryNames.begin(), kEntryNames.end(), delta.entry);
    // The unknown entry is tested first, since its index would lie outside lines.
    return index == kEntryNames.end() ||
           lines[static_cast<std::size_t>(index - kEntryNames.begin())] != delta.to ||
           !final.serves(DeltaPath(delta));
  });

  std::vector<ReleaseRollout> rollouts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const ReleaseRollout* set = release.Rollout(kEntryNames[i], lines[i]);
    // A rollout set at 60 % is carried over as it is; a version without one starts at 100 % and
    // not halted.
    rollouts.push_back(set ? *set : ReleaseRollout{kEntryNames[i], lines[i], 100, false});
  }
  // Must come before the next loop, which keeps halted lines only for reverts that still stand.
  std::erase_if(release.reverts, [&](const ReleaseRevert& revert) {
    const auto entry = std::find(kEntryNames.begin(), kEntryNames.end(), revert.entry);
    return entry == kEntryNames.end() || lines[entry - kEntryNames.begin()] != revert.version;
  });
  for (const ReleaseRollout& rollout : release.rollouts) {
    const ReleaseRevert* revert = release.Revert(rollout.entry);
    // The reverted version is the manifest line and was added above, so leaving it out avoids a
    // duplicate. VersionToSurpass later needs the halted lines kept here.
    if (revert && rollout.halted && rollout.version != revert->version) rollouts.push_back(rollout);
  }
  release.rollouts = std::move(rollouts);
  // Checked last because change may edit the keys. A signer that was only announced fails here
  // unless change lists it.
  if (!ListsKey(release.keys, signer)) {
    throw Error("the new release file would not list the key that signs it");
  }
  return release;
}

std::string CheckedReleaseText(const ReleaseFile& release, const std::string& manifest_bytes) {
  if (release.serial > kMaxReleaseSerial) {
    throw Error("the serial would pass " + std::to_string(kMaxReleaseSerial) +
                ", the highest a publisher writes (the published serial is " +
                std::to_string(release.serial - 1) +
                "); publish to a new folder, and have support delete TarnPro.estado in the shops "
                "that stored it");
  }
  const ManifestEntryLines lines = ManifestEntries(manifest_bytes);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // An empty line passes, as all_of holds for an empty range; such an entry offers nothing.
    const bool word =
        std::all_of(line.begin(), line.end(), [](char c) { return c > ' ' && c < 127; });
    if (!word) {
      throw Error(std::string(kManifestPath) + " line " + std::to_string(i + 1) + " (" +
                  kEntryNames[i] + ") \"" + line +
                  "\" cannot make a rollout line: a launcher reads only printable ASCII without "
                  "blanks there");
    }
  }
  const std::string text = ReleaseText(release);
  if (text.size() > static_cast<std::size_t>(kMaxReleaseBytes)) {
    throw Error("the new " + std::string(kReleasePath) + " would hold " +
                std::to_string(text.size()) + " bytes, more than the " +
                std::to_string(kMaxReleaseBytes) + " a launcher reads");
  }
  // From here the text is judged by what ParseRelease makes of it, not by the release it came
  // from.
  ReleaseFile back;
  try {
    back = ParseRelease(text);
  } catch (const Error& e) {
    throw Error(std::string("a launcher could not read the new ") + kReleasePath + ": " + e.what());
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && !back.Rollout(kEntryNames[i], lines[i])) {
      throw Error(std::string("a launcher would find no rollout for ") + kEntryNames[i] + " " +
                  lines[i] + " in the new " + kReleasePath);
    }
  }
  // Writing the parsed release again shows what the reader lost or altered. The field comparisons
  // show what ReleaseText itself left out, which both texts would lack alike.
  if (ReleaseText(back) != text || back.serial != release.serial ||
      back.channel != release.channel || back.keys != release.keys ||
      back.next_keys != release.next_keys || back.files.size() != release.files.size() ||
      back.rollouts.size() != release.rollouts.size()) {
    throw Error(std::string("a launcher would read the new ") + kReleasePath +
                " otherwise than it was written");
  }
  return text;
}

}  // namespace tarnpro::publish
