// repair: publishes the last good publication again.
#include "base/error.h"
#include "commands.h"
#include "publication.h"
#include "release_record.h"
#include "server_layout.h"

namespace tarnpro::publish {

namespace {

int RunRepair(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (!options.operands.empty()) throw UsageError("repair takes no file operands");
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);
  Publication publication({server, CommandLineText("repair", options), true}, context.out);
  if (publication.CompletedAgain()) {
    context.out << "The last good publication is in place again\n";
    return 0;
  }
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
    "Usage: tarnpro-publish repair -s SECRET_KEY_FILE --server DIR\n"
    "Every command refuses to build on a release file that does not verify as a\n"
    "launcher would (edited by hand, copied in from elsewhere, left by an older\n"
    "tool). repair puts back the manifest, the dependency files and their\n"
    "signatures of the last publication a command placed whole (kept in\n"
    "DIR/.tarnpro-publish/good/) and signs its release file again with a new\n"
    "serial, so that launchers that stored a later serial take it too. The key\n"
    "must be one that publication trusts.\n"
    "  -s FILE       the secret key (password as for keygen)\n"
    "  --server DIR  the update server folder (offered as /downloads/)\n",
    {"-s", "--server"},
    {},
    RunRepair};

}  // namespace tarnpro::publish
