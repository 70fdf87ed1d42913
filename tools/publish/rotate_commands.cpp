// rotate and retire: changing the signing key without touching the shops'
// settings.
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "commands.h"
#include "file_output.h"
#include "release_record.h"
#include "server_layout.h"

namespace tarnpro::publish {

namespace {

// The files of the server folder that carry a signature beside them, the
// release file left out (it is signed anew on its own).
std::vector<std::string> SignedFiles(const std::string& server) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code ec;
  // A failed open or step sets ec and ends the loop, so the check after it is what keeps a partial
  // list from being returned as complete.
  for (fs::recursive_directory_iterator it(PathFromUtf8(server), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string path = Utf8FromPath(it->path());
    if (!path.ends_with(".minisig")) continue;
    // ".minisig" is 8 characters: "x.zip.minisig" gives "x.zip".
    const std::string file = path.substr(0, path.size() - 8);
    // A signature without its file is skipped: "release.txt.next.minisig" gives
    // "release.txt.next", which counts only if such a file exists. The release file is told apart
    // by comparing path text, which works because both paths begin with the same server text.
    if (FileExists(file) && file != ServerFile(server, kReleasePath)) files.push_back(file);
  }
  if (ec) throw Error("Cannot list " + server + ": " + ec.message());
  return files;
}

// Checks the folder and the published release before any key is made, then writes the key pair,
// and only then the release file that announces it. The signatures of the other files are left as
// they are.
int RunRotate(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (!options.operands.empty()) throw UsageError("rotate takes no file operands");
  if (!FolderExists(server)) throw Error("Server folder not found: " + server);
  const std::optional<ReleaseFile> published = PublishedRelease(server);
  if (!published) {
    throw Error("No " + std::string(kReleasePath) + " in " + server +
                " yet: publish with the current key first");
  }
  // One announced key at a time: the assignment to next_keys below would otherwise overwrite a key
  // that launchers may already have taken up.
  if (!published->next_keys.empty()) {
    throw Error("A rotation is already under way (retire the old key first)");
  }
  // Loaded before MakeKeyFiles, so a current key that fails to load stops the command with no new
  // key files written.
  const SecretKey current = LoadSecretKey(options.Required("-s"), context);
  const SecretKey next = MakeKeyFiles(options.Required("-p"), options.Required("-n"),
                                      options.Has("-W"), options.Has("-f"), context);
  // Signed with the current key, which launchers already trust. The edit sets next_keys and leaves
  // r.keys alone.
  const PreparedRelease release =
      PrepareRelease(server, current, context.now(), {},
                     [&](ReleaseFile& r) { r.next_keys = {PublicKeyLine(next)}; });
  PlaceRelease(server, release);
  context.out << kReleasePath << " serial " << release.release.serial
              << ": the new key is announced; retire the old one once the launchers have seen it\n";
  return 0;
}

// Needs only the announced secret key, never the old one. The release file is placed last, so a
// run that stops earlier leaves the announcement standing and can simply be repeated.
int RunRetire(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (!options.operands.empty()) throw UsageError("retire takes no file operands");
  if (!FolderExists(server)) throw Error("Server folder not found: " + server);
  const std::optional<ReleaseFile> published = PublishedRelease(server);
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);
  const std::string line = PublicKeyLine(key);
  // Also refuses a second retire after a complete one, since that one emptied next_keys.
  if (!published || !ListsKey(published->next_keys, line)) {
    throw Error("The published " + std::string(kReleasePath) +
                " does not announce this key (run rotate first)");
  }
  // Prepared before any signature is replaced: if this throws, the folder's .minisig files are
  // still the old ones.
  const PreparedRelease release =
      PrepareRelease(server, key, context.now(), {}, [&](ReleaseFile& r) {
        // Replaces the whole list, so every key trusted before goes, not just one.
        r.keys = {line};
        r.next_keys.clear();
      });
  // Every signature the launchers may still fetch is made anew by the new
  // key (the files keep their bytes), then the release file drops the old
  // key.
  const std::vector<std::string> files = SignedFiles(server);
  // A stop in this loop leaves signatures of both keys side by side, which launchers that saw the
  // announcement accept. The name signed is the file's own, without folders, as verify expects it.
  for (const std::string& file : files) {
    PlaceFile(file + ".minisig", SignFile(key, file, LocalFileName(file), context.now()));
  }
  PlaceRelease(server, release);
  // The count leaves out the release file's own signature.
  context.out << files.size() << " signature(s) made with the new key; " << kReleasePath
              << " serial " << release.release.serial << " trusts it alone\n";
  return 0;
}

}  // namespace

// RunRotate reads the names in the first list with Required and those in the second with Has.
const Command kRotateCommand = {
    "rotate",
    "make a new key pair and announce it in the release file",
    "Usage: tarnpro-publish rotate -s CURRENT_SECRET_KEY --server DIR -p NEW_PUBLIC\n"
    "                              -n NEW_SECRET [-W] [-f]\n"
    "Makes a new key pair (as keygen) and rewrites DIR/tarnpro/release.txt, still\n"
    "signed by the current key, announcing the new public key. Launchers that\n"
    "verify it trust both keys from then on. Keep publishing with the current key;\n"
    "once the launchers have started (and the launcher's own build carries the new\n"
    "key), run retire with the new key.\n"
    "  -s FILE  the current secret key\n"
    "  -p FILE  where to write the new public key\n"
    "  -n FILE  where to write the new secret key (password as for keygen)\n"
    "  -W       store the new secret key without password\n"
    "  -f       replace key files that exist\n",
    {"-s", "--server", "-p", "-n"},
    {"-W", "-f"},
    RunRotate};

const Command kRetireCommand = {
    "retire",
    "sign everything with the announced key and drop the old one",
    "Usage: tarnpro-publish retire -s NEW_SECRET_KEY --server DIR\n"
    "The key must be the one the release file announces (see rotate). Signs every\n"
    "file of DIR that has a signature again with it (the files keep their bytes),\n"
    "then rewrites DIR/tarnpro/release.txt signed by it and listing it alone:\n"
    "launchers that verify it trust the new key only. A launcher that never saw\n"
    "the announcement needs the new key in its settings (CHAVEPUBLICA) or build.\n"
    "  -s FILE       the announced secret key\n"
    "  --server DIR  the update server folder (offered as /downloads/)\n",
    {"-s", "--server"},
    {},
    RunRetire};

}  // namespace tarnpro::publish
