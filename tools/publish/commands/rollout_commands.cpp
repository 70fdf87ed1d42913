// rollout and halt: how far a published version reaches; background: how
// the shops that leave it to the publisher fetch it.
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

// Sets the rollout of each entry's published version and rewrites the
// release file once.
int ChangeRollout(const ParsedOptions& options, const Context& context, bool halt) {
  const std::string& server = options.Required("--server");
  // A rollout needs at least one entry name plus the percentage, so two operands; a halt takes
  // names alone, so one is enough.
  const std::size_t least = halt ? 1 : 2;
  if (options.operands.size() < least) {
    throw UsageError(halt ? "Name at least one entry" : "Name entries and a percentage");
  }
  // For a rollout the last operand is the percentage and stays out of the names: with operands A B
  // 60 the loop sees A and B, while a halt given A B reads both to the end.
  const auto named_end = halt ? options.operands.end() : options.operands.end() - 1;
  std::vector<std::size_t> entries;
  for (auto name = options.operands.begin(); name != named_end; ++name) {
    const std::size_t index = EntryIndex(*name);
    // A name given twice is kept once, at its first position, so each entry is set and reported a
    // single time.
    if (std::find(entries.begin(), entries.end(), index) == entries.end()) entries.push_back(index);
  }
  // A halt stores percent 0 together with the halted flag. Names and percentage are both read
  // before the secret key is loaded, so a mistyped operand ends the command before the key is
  // needed.
  const int percent = halt ? 0 : RolloutPercent(options.operands.back());
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);
  Publication publication({server, CommandLineText(halt ? "halt" : "rollout", options), false},
                          context.out);
  // When the publication reports this command as completed already, only the outcome is printed.
  // Committing here as well would publish the same change a second time.
  if (publication.CompletedAgain()) {
    for (const std::size_t index : entries) {
      context.out << kEntryNames[index] << ": " << (halt ? "halted" : "rollout set") << "\n";
    }
    return 0;
  }
  // The manifest's versions come in the order of kEntryNames, so one index serves both lists. An
  // absent manifest is read as empty text, and the check below then refuses the entries named.
  const auto lines = ManifestEntries(publication.Current(kManifestPath).value_or(""));
  // All entries are checked before anything is committed: one unpublished name among several stops
  // the command, and none of the others is changed.
  for (const std::size_t index : entries) {
    if (lines[index].empty()) {
      throw Error(std::string(kEntryNames[index]) + " has no published version in " +
                  kManifestPath);
    }
  }
  // One commit carries the changes of all the entries, so they share a single new serial. Each
  // rollout is tied to the version the manifest names now, and the publication's own channel is
  // passed through unchanged.
  const ReleaseFile release =
      publication.Commit(key, context.now(), publication.Channel(), [&](ReleaseFile& r) {
        for (const std::size_t index : entries) {
          SetRollout(r, ReleaseRollout{kEntryNames[index], lines[index], percent, halt});
        }
      });
  for (const std::size_t index : entries) {
    context.out << kEntryNames[index] << " " << lines[index] << ": "
                << (halt ? std::string("halted") : std::to_string(percent) + " %") << ", "
                << kReleasePath << " serial " << release.serial << "\n";
  }
  return 0;
}

// The halted flag is written as false here, which is how a rollout also resumes a version halted
// earlier.
int RunRollout(const ParsedOptions& options, const Context& context) {
  return ChangeRollout(options, context, false);
}

int RunHalt(const ParsedOptions& options, const Context& context) {
  return ChangeRollout(options, context, true);
}

int RunBackground(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  // Exactly one operand is accepted, and it is turned into a choice before the key is loaded, so a
  // wrong word fails early.
  if (options.operands.size() != 1) throw UsageError("Say on or off");
  const bool background = BackgroundChoice(options.operands[0]);
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);
  Publication publication({server, CommandLineText("background", options), false}, context.out);
  // Both ways out print this text: the completed-again path prints it alone, the normal path adds
  // the new serial.
  const char* said =
      background ? "background mode on by default" : "background mode off by default";
  if (publication.CompletedAgain()) {
    context.out << said << "\n";
    return 0;
  }
  // The setting is a line of the release file, so there must be a published one to carry it.
  if (!publication.published()) throw Error("Nothing published in " + server + " yet");
  // The edit touches the background flag alone; rollouts, keys and the other fields of the release
  // are not altered by it.
  const ReleaseFile release =
      publication.Commit(key, context.now(), publication.Channel(),
                         [&](ReleaseFile& r) { r.background = background; });
  context.out << said << ", " << kReleasePath << " serial " << release.serial << "\n";
  return 0;
}

}  // namespace

// The fields are the name, the one-line summary, the usage text, the options that take a value,
// the flags without one, and the function to run. An option read in that function has to be listed
// here too.
const Command kBackgroundCommand = {
    "background",
    "choose how shops without SEGUNDOPLANO fetch updates",
    "Usage: tarnpro-publish background -s SECRET_KEY_FILE --server DIR on|off\n"
    "Writes \"background on\" (or off) into DIR/tarnpro/release.txt and signs it\n"
    "again: the default of the launcher's background mode for the installations\n"
    "whose ConfLocais.ini has no SEGUNDOPLANO (a shop's own setting wins).\n"
    "Launchers that predate the line skip it.\n"
    "  -s FILE       the secret key (password as for keygen)\n"
    "  --server DIR  the update server folder (offered as /downloads/)\n",
    {"-s", "--server"},
    {},
    RunBackground};

// With PERCENT 60, bucket 59 is offered the version and bucket 60 is not. 0 reaches no bucket and
// 100 reaches them all, since the highest is 99. Raising 60 to 80 adds buckets 60 to 79 and loses
// none.
const Command kRolloutCommand = {
    "rollout",
    "offer a published version to more (or fewer) installations",
    "Usage: tarnpro-publish rollout -s SECRET_KEY_FILE --server DIR ENTRY... PERCENT\n"
    "Sets the rollout of each ENTRY's published version to PERCENT (0 to 100, as\n"
    "60 or 60%) in DIR/tarnpro/release.txt and signs it again, once for all the\n"
    "entries named. Each installation keeps a bucket from 0 to 99 drawn once;\n"
    "it is offered the version when its bucket is below\n"
    "PERCENT, so raising it reaches more shops and keeps the ones reached. Also\n"
    "resumes a halted version. A forced update ignores it: the launcher started\n"
    "with the argument S where ATUALIZA is not S (with ATUALIZA=S the argument\n"
    "changes nothing and the rollout holds), or a missing TarnProSis.exe.\n"
    "  -s FILE       the secret key (password as for keygen)\n"
    "  --server DIR  the update server folder (offered as /downloads/)\n",
    {"-s", "--server"},
    {},
    RunRollout};

// This is stronger than a rollout of 0: a forced update ignores the percentage, but a halted
// version is withheld from it as well.
const Command kHaltCommand = {
    "halt",
    "stop a published version from reaching further installations",
    "Usage: tarnpro-publish halt -s SECRET_KEY_FILE --server DIR ENTRY...\n"
    "Marks each ENTRY's published version as halted in DIR/tarnpro/release.txt and\n"
    "signs it again: no further installation is offered it, not even with the\n"
    "launcher's argument S. Installations already on it keep it until revert\n"
    "takes them back to an older published version, or a newer build moves them on.\n"
    "  -s FILE       the secret key (password as for keygen)\n"
    "  --server DIR  the update server folder (offered as /downloads/)\n",
    {"-s", "--server"},
    {},
    RunHalt};

}  // namespace tarnpro::publish
