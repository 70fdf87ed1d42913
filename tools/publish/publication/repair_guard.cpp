/*
 * Tells which later decisions would be lost if a folder went back to its last good release, one
 * sentence for each. The served release file is judged first, and counts only if keys taken from
 * the good one accept it and its serial is higher. Three passes then compare the two: halted
 * rollouts, reverts and dependency files. An empty result means that no such loss was found;
 * nothing is changed here.
 */
#include "repair_guard.h"

#include "release/release_verdict.h"
#include "release/trusted_keys.h"
#include "release_record.h"
#include "server_layout.h"
#include "signature/crypto.h"

namespace tarnpro::publish {

std::vector<std::string> LaterDecisionsUndone(
    const ReleaseFile& good, const std::map<std::string, std::string>& good_files,
    const std::optional<std::string>& served_release,
    const std::optional<std::string>& served_signature,
    const std::optional<std::string>& served_next_signature) {
  if (!served_release || !served_signature) return {};
  // Unreadable, or changed after it was signed: no launcher took it, nobody
  // decided it.
  const ReleaseFileVerdict verdict = JudgeReleaseFile(
      *served_release, *served_signature, {.keys = KeysToTrust(good)}, served_next_signature);
  if (!verdict.Accepted()) return {};
  const ReleaseFile& served = verdict.release;
  // An equal serial is not a later decision.
  if (served.serial <= good.serial) return {};
  const std::string by = " (" + std::string(kReleasePath) + " serial " +
                         std::to_string(served.serial) + " decided it after the last good one, " +
                         std::to_string(good.serial) + ")";
  // Tells a file that is missing (nullopt) from one that is there but empty.
  const auto good_file = [&](const std::string& path) -> std::optional<std::string> {
    const auto found = good_files.find(path);
    return found == good_files.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  const ManifestEntryLines good_lines = ManifestEntries(good_file(kManifestPath).value_or(""));
  std::vector<std::string> undone;
  for (std::size_t i = 0; i < good_lines.size(); ++i) {
    if (good_lines[i].empty()) continue;
    const ReleaseRollout* halt = served.Rollout(kEntryNames[i], good_lines[i]);
    const ReleaseRollout* offer = good.Rollout(kEntryNames[i], good_lines[i]);
    // Reported only when the halt is new. If the good release halts the version too, going back
    // changes nothing; if it offers it at 100 % or has no line for it, the halt would be lost.
    if (halt && halt->halted && !(offer && offer->halted)) {
      undone.push_back(std::string(kEntryNames[i]) + " " + good_lines[i] +
                       " would be offered again, which the served release file halts" + by);
    }
  }
  for (const ReleaseRevert& revert : served.reverts) {
    const ReleaseRevert* kept = good.Revert(revert.entry);
    // A good release that reverts the same entry to another version does not keep this revert
    // either.
    if (!kept || kept->version != revert.version) {
      undone.push_back("the revert of " + revert.entry + " to " + revert.version + " would end" +
                       by);
    }
  }
  for (const DependencyFile& dependency : kDependencyFiles) {
    const std::string path = DependencyServerPath(dependency);
    const ReleaseFileEntry* listed = served.File(path);
    const std::optional<std::string> bytes = good_file(path);
    // Compared only when the served release lists the file and the good copy exists. Sizes come
    // first, so the digest is computed only when they agree.
    if (listed && bytes &&
        (listed->size != static_cast<std::int64_t>(bytes->size()) ||
         listed->blake2b_hex != DigestHex(*bytes))) {
      undone.push_back(path + " would go back to the last good one's " +
                       std::to_string(bytes->size()) + " bytes from the " +
                       std::to_string(listed->size) + " listed" + by);
    }
  }
  return undone;
}

}  // namespace tarnpro::publish
