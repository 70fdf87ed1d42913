/*
 * Keeps the folder where update files wait between runs, and the remembered on or off default
 * beside it. One run fills the stage; a later one finds the files by name, prunes those no longer
 * wanted and moves an archive into the versions folder once its size and digest match that run's
 * release file. The stage is listed from disk on each call, with no state held in memory. The
 * versions folder must be given with its final separator, because names are appended to it
 * directly.
 */
#include "update/background_stage.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/atomic_replace.h"
#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "download/held_part.h"
#include "release/update_layout.h"
#include "signature/crypto.h"
#include "update/system_table.h"

namespace tarnpro {

namespace {

namespace fs = std::filesystem;

// Beside the stage, not in it: pruning the stage keeps it.
constexpr const char* kDefaultFileName = "segundoplano.txt";

// The regular files of the stage, by name.
std::set<std::string> StagedNames(const std::string& versions_folder) {
  std::set<std::string> names;
  // A missing or unreadable folder sets ec and skips the loop, so it counts as an empty stage.
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(StageFolder(versions_folder)), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Kept apart from ec, so one entry whose status fails is left out without ending the listing.
    std::error_code status_error;
    if (it->is_regular_file(status_error)) names.insert(Utf8FromPath(it->path().filename()));
  }
  return names;
}

// The archive or patch a stage file belongs to: itself, or what its suffix
// is beside.
std::string OwnerInStage(const std::string& name) {
  for (const char* suffix : {kPatchSourceSuffix, kArchiveOnlySuffix}) {
    // The size test keeps a file named just like the suffix as its own owner; "x.nopatch" gives
    // "x".
    if (name.size() > std::strlen(suffix) && name.ends_with(suffix))
      return name.substr(0, name.size() - std::strlen(suffix));
  }
  return HeldPartOwner(name).value_or(name);
}

// "on" or "off" as remembered; none when nothing readable is.
std::optional<std::string> StoredDefault(const std::string& versions_folder) {
  std::ifstream in(PathFromUtf8(versions_folder + kDefaultFileName), std::ios::binary);
  // Four bytes, one more than "off", so longer content such as "off" with a line break fails the
  // comparison instead of passing by its first three bytes. A missing file reads nothing and
  // leaves an empty text.
  std::string text(4, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text == "on" || text == "off") return text;
  return std::nullopt;
}

}  // namespace

std::string StageFolder(const std::string& versions_folder) {
  return versions_folder + kStageFolderName + std::string(1, fs::path::preferred_separator);
}

bool StageHoldsUpdates(const std::string& versions_folder) {
  for (const std::string& name : StagedNames(versions_folder)) {
    if (name.ends_with(kArchiveSuffix) || IsPatchFileName(name)) return true;
  }
  return false;
}

void PruneStage(const std::string& versions_folder, const std::set<std::string>& keep,
                const std::string& why) {
  // The names are gathered before the first deletion, so the folder is not changed while being
  // listed.
  for (const std::string& name : StagedNames(versions_folder)) {
    // The part a cut transfer left of a kept file is taken up next time.
    if (keep.contains(OwnerInStage(name))) continue;
    DeleteFileIfPresent(StageFolder(versions_folder) + name);
    Log("stage: ", name, " deleted, ", why);
  }
}

std::set<std::string> OfferedStageNames(const SystemTable& table, const ReleaseFile& release) {
  std::set<std::string> names;
  for (int entry = 0; entry < table.entry_count; ++entry) {
    if (!table.update_needed[entry]) continue;
    const std::string& version = table.remote_version_texts[entry];
    names.insert(UpdateArchiveName(table.entry_names[entry], version));
    // Patches from any source build are kept as long as they lead to the offered version.
    for (const ReleaseDelta& delta : release.deltas) {
      if (delta.entry == table.entry_names[entry] && delta.to == version)
        names.insert(DeltaFileName(delta));
    }
  }
  return names;
}

bool TakeStagedArchive(const SystemTable& table, const UpdateContext& context,
                       const std::optional<ExpectedContent>& listed, int entry) {
  const std::string name =
      UpdateArchiveName(table.entry_names[entry], table.remote_version_texts[entry]);
  const std::string staged = StageFolder(context.versions_folder) + name;
  if (!FileExists(staged)) {
    Log("install ", table.entry_names[entry], ": ", name,
        " not staged, left to the background transfer");
    return false;
  }
  // Staged under an earlier release file: only this run's listing counts.
  const std::optional<std::int64_t> size = FileSizeOf(staged);
  bool as_listed = false;
  // The cheap tests come first: without a listing or with another size the file is not hashed. A
  // read error leaves as_listed false, so the file is deleted like a mismatch.
  try {
    as_listed =
        listed && size && *size == listed->size && Blake2b512OfFile(staged) == listed->blake2b_512;
  } catch (const std::exception& error) {
    Log("install ", table.entry_names[entry], ": staged ", name, " unreadable: ", error.what());
  }
  if (!as_listed) {
    DeleteFileIfPresent(staged);
    Log("install ", table.entry_names[entry], ": staged ", name,
        " is not what this run's release file lists, deleted");
    return false;
  }
  // An archive that cannot be moved returns false, as if none had been staged.
  try {
    ReplaceFileAtomically(staged, context.versions_folder + name);
  } catch (const std::exception& error) {
    Log("install ", table.entry_names[entry], ": staged ", name, " not moved: ", error.what());
    return false;
  }
  Log("install ", table.entry_names[entry], ": ", name, " taken from the stage, as listed");
  return true;
}

bool BackgroundModeInForce(const std::optional<bool>& setting, const std::string& versions_folder) {
  if (setting) {
    Log("background mode: ", *setting ? "on" : "off", " (SEGUNDOPLANO)");
    return *setting;
  }
  const std::optional<std::string> known = StoredDefault(versions_folder);
  // An empty optional is unequal to "on", so an unknown default means off.
  const bool on = known == "on";
  Log("background mode: ", on ? "on" : "off", " (the publisher's default",
      known ? ")" : ", none known yet)");
  return on;
}

void RememberBackgroundDefault(const std::string& versions_folder, const ReleaseFile& release) {
  const std::string path = versions_folder + kDefaultFileName;
  const std::string text = release.background.value_or(false) ? "on" : "off";
  // With no file yet the stored value matches neither text, so even "off" is written the first
  // time; an unchanged value costs no write.
  if (StoredDefault(versions_folder) == text) return;
  try {
    WriteFileAtomically(path, text);
    Log("background mode: the publisher's default is now ", text);
  } catch (const std::exception& error) {
    Log("background mode: the publisher's default not kept: ", error.what());
  }
}

}  // namespace tarnpro
