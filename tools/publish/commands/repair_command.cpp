// repair: publishes the last good publication again.
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "commands.h"
#include "publication.h"
#include "release_record.h"
#include "repair_guard.h"
#include "server_layout.h"

namespace tarnpro::publish {

namespace {

// Puts the last good publication back in force under a newly signed release file. The Publication
// is opened in its repair mode, which makes Current yield the good files, while Served yields what
// the folder offers now. Comparing the two tells which later decisions would be lost, and the run
// stops there unless --undo-later accepts that. The comparison therefore has to come before
// Commit, which replaces the served files.
int RunRepair(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (!options.operands.empty()) throw UsageError("repair takes no file operands");
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);
  Publication publication({server, CommandLineText("repair", options), true}, context.out);
  if (publication.CompletedAgain()) {
    context.out << "The last good publication is in place again\n";
    return 0;
  }
  // Keyed by server path. A file the good publication does not have gets no key, so its absence
  // can be told from an empty file.
  std::map<std::string, std::string> good_files;
  for (const std::string& path : {std::string(kManifestPath), std::string(kReleasePath)}) {
    if (auto bytes = publication.Current(path)) good_files[path] = std::move(*bytes);
  }
  for (const DependencyFile& dependency : kDependencyFiles) {
    const std::string path = DependencyServerPath(dependency);
    if (auto bytes = publication.Current(path)) good_files[path] = std::move(*bytes);
  }
  // The served release file goes in with both of its signatures, the current and the next one, so
  // that the comparison can judge who signed it.
  const std::vector<std::string> undone = LaterDecisionsUndone(
      *publication.published(), good_files, publication.Served(kReleasePath),
      publication.Served(kReleaseSignaturePath), publication.Served(kReleaseNextSignaturePath));
  // All losses are joined into one message, so the operator sees the whole price before choosing
  // --undo-later. An empty list needs no flag.
  if (!undone.empty() && !options.Has("--undo-later")) {
    std::string list;
    for (const std::string& line : undone) list += (list.empty() ? "" : "; ") + line;
    throw Error("repair would undo what was published after the last good publication: " + list +
                ". Put the files the served release file lists back by hand and run verify, or "
                "run repair with --undo-later to publish the last good publication anyway");
  }
  // Reached with a non-empty list only under --undo-later. The lines are printed before the
  // commit, so they appear even if the commit then fails.
  for (const std::string& line : undone) context.out << "Undone: " << line << "\n";
  // The callback changes nothing: rollouts, reverts and patches stay as the good publication had
  // them, and its channel is kept.
  const ReleaseFile release =
      publication.Commit(key, context.now(), publication.Channel(), [](ReleaseFile&) {});
  context.out << "The last good publication is in place again: " << kReleasePath << " serial "
              << release.serial << "\n";
  return 0;
}

}  // namespace

const Command kRepairCommand = {
    "repair",
    "publish the last good publication again",
    "Usage: tarnpro-publish repair -s SECRET_KEY_FILE --server DIR [--undo-later]\n"
    "Every command refuses to build on a release file that does not verify as a\n"
    "launcher would (edited by hand, copied in from elsewhere, left by an older\n"
    "tool). repair puts back the manifest, the dependency files and their\n"
    "signatures of the last publication a command placed whole (kept in\n"
    "DIR/.tarnpro-publish/good/) and signs its release file again with a new\n"
    "serial, so that launchers that stored a later serial take it too. The key\n"
    "must be one that publication trusts. When the served release file is a\n"
    "later one, signed by a trusted key, repair names what publishing the last\n"
    "good one would undo (a halt, a revert, a dependency file) and refuses\n"
    "unless told --undo-later.\n"
    "  -s FILE       the secret key (password as for keygen)\n"
    "  --server DIR  the update server folder (offered as /downloads/)\n"
    "  --undo-later  publish the last good publication even where it undoes\n"
    "                later decisions\n",
    {"-s", "--server"},
    {"--undo-later"},
    RunRepair};

}  // namespace tarnpro::publish
