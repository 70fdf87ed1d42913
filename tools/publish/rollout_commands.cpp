// rollout and halt: how far a published version reaches.
#include <algorithm>
#include <iterator>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "commands.h"
#include "publication.h"
#include "release_record.h"
#include "server_layout.h"

namespace tarnpro::publish {

namespace {

// Sets the rollout of the entry's published version and rewrites the
// release file.
int ChangeRollout(const ParsedOptions& options, const Context& context, bool halt) {
  // The server option is read first because it is needed by the publication opened below,
  // whichever of the two commands is running.
  const std::string& server = options.Required("--server");
  // Halting needs no percentage: "halt TarnPDV" has one operand, "rollout TarnPDV 25" has two.
  // Another count ends the command before the secret key is loaded.
  const std::size_t operands = halt ? 1 : 2;
  if (options.operands.size() != operands) {
    throw UsageError(halt ? "Name one entry" : "Name one entry and a percentage");
  }
  const std::string& entry = options.operands[0];
  // The position found is used again below, since the manifest keeps its lines in the same order:
  // TarnPDV at index 1 reads the second line.
  const auto found = std::find(kEntryNames.begin(), kEntryNames.end(), entry);
  if (found == kEntryNames.end()) {
    throw UsageError("Unknown entry \"" + entry +
                     "\" (TarnProSis, TarnPDV, TarnPro or QuovaBackUp)");
  }
  // A halt and a rollout of 0 store the same percentage, and only the halt flag tells them apart.
  // A rollout stores that flag as false, which is how it resumes a halted version.
  const int percent = halt ? 0 : RolloutPercent(options.operands[1]);
  // Loaded before the publication is opened, so a key that cannot be loaded ends the command
  // first.
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);
  Publication publication({server, CommandLineText(halt ? "halt" : "rollout", options), false},
                          context.out);
  // Nothing is looked up or committed on this path, which is why the message names neither version
  // nor serial.
  if (publication.CompletedAgain()) {
    context.out << entry << ": " << (halt ? "halted" : "rollout set") << "\n";
    return 0;
  }
  // A missing manifest is read as an empty one and gives four empty versions, so it ends in the
  // same error as a blank line for this entry.
  const std::string version = ManifestEntries(
      publication.Current(kManifestPath)
          .value_or(""))[static_cast<std::size_t>(std::distance(kEntryNames.begin(), found))];
  if (version.empty()) throw Error(entry + " has no published version in " + kManifestPath);
  // The change is made to the release record that Commit hands to the lambda. The rollout is
  // stored with the version just read from the manifest, so it belongs to that version and not to
  // the entry as such.
  const ReleaseFile release =
      publication.Commit(key, context.now(), publication.Channel(), [&](ReleaseFile& r) {
        SetRollout(r, ReleaseRollout{entry, version, percent, halt});
      });
  context.out << entry << " " << version << ": "
              << (halt ? std::string("halted") : std::to_string(percent) + " %") << ", "
              << kReleasePath << " serial " << release.serial << "\n";
  return 0;
}

int RunRollout(const ParsedOptions& options, const Context& context) {
  return ChangeRollout(options, context, false);
}

int RunHalt(const ParsedOptions& options, const Context& context) {
  return ChangeRollout(options, context, true);
}

}  // namespace

// The two lists after the usage text are the options that take a value and the plain flags; the
// function that runs comes last.
const Command kRolloutCommand = {
    "rollout",
    "offer a published version to more (or fewer) installations",
    "Usage: tarnpro-publish rollout -s SECRET_KEY_FILE --server DIR ENTRY PERCENT\n"
    "Sets the rollout of ENTRY's published version to PERCENT (0 to 100) in\n"
    "DIR/tarnpro/release.txt and signs it again. Each installation keeps a bucket\n"
    "from 0 to 99 drawn once; it is offered the version when its bucket is below\n"
    "PERCENT, so raising it reaches more shops and keeps the ones reached. Also\n"
    "resumes a halted version. A forced update ignores it: the launcher started\n"
    "with the argument S where ATUALIZA is not S (with ATUALIZA=S the argument\n"
    "changes nothing and the rollout holds), or a missing TarnProSis.exe.\n"
    "  -s FILE       the secret key (password as for keygen)\n"
    "  --server DIR  the update server folder (offered as /downloads/)\n",
    {"-s", "--server"},
    {},
    RunRollout};

const Command kHaltCommand = {
    "halt",
    "stop a published version from reaching further installations",
    "Usage: tarnpro-publish halt -s SECRET_KEY_FILE --server DIR ENTRY\n"
    "Marks ENTRY's published version as halted in DIR/tarnpro/release.txt and\n"
    "signs it again: no further installation is offered it, not even with the\n"
    "launcher's argument S. Installations already on it keep it until revert\n"
    "takes them back to an older published version, or a newer build moves them on.\n"
    "  -s FILE       the secret key (password as for keygen)\n"
    "  --server DIR  the update server folder (offered as /downloads/)\n",
    {"-s", "--server"},
    {},
    RunHalt};

}  // namespace tarnpro::publish
