#include "update/release_revert.h"

#include "base/support_log.h"
#include "formats/version_numbers.h"

namespace tarnpro {

namespace {

// True when the installed version is newer than the reverted one, by the
// same test that decides an update the other way round.
bool InstalledIsNewer(const SystemTable& table, int entry, const std::string& reverted) {
  try {
    return IsNewerRelease(reverted, VersionNumber(reverted), table.local_version_texts[entry],
                          table.local_version_numbers[entry]);
  } catch (const ConversionError&) {
    return false;  // the version that cannot be read is not installed over anything
  }
}

}  // namespace

void ApplyRevert(SystemTable& table, const ReleaseFile& release) {
  table.taken_back.assign(static_cast<std::size_t>(table.entry_count), false);
  for (int entry = 0; entry < table.entry_count; ++entry) {
    const std::string& name = table.entry_names[entry];
    std::string& published = table.remote_version_texts[entry];
    const ReleaseRevert* revert = release.Revert(name);
    // A version the rollout withheld is offered to nobody, back or forth.
    if (!revert || published.empty()) continue;
    const std::string& installed = table.local_version_texts[entry];
    const std::string what = "revert " + name + " to " + TextForMessage(revert->version) +
                             ", installed " + TextForMessage(installed) + ": ";
    if (published != revert->version) {
      Log(what, "the manifest offers \"", TextForMessage(published), "\", revert ignored");
      continue;
    }
    const ReleaseRollout* rollout = release.Rollout(name, installed);
    if (InstalledIsNewer(table, entry, revert->version) && rollout && rollout->halted) {
      Log(what, "halted, taken back");
      table.taken_back[entry] = true;
    } else if (table.local_version_numbers[entry] == 0) {
      Log(what, "no version installed, offered as published");
    } else {
      Log(what, "not on a halted version, not offered");
      published.clear();
    }
  }
}

bool TakenBack(const SystemTable& table, int entry) {
  return static_cast<std::size_t>(entry) < table.taken_back.size() && table.taken_back[entry];
}

}  // namespace tarnpro
