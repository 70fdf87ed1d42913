// rotate and retire: changing the signing key without touching the shops'
// settings.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "commands.h"
#include "dry_run.h"
#include "file_output.h"
#include "publication.h"
#include "release_record.h"
#include "server_layout.h"
#include "signature/signature.h"

namespace tarnpro::publish {

namespace {

// The files of the server folder that carry a signature beside them, below
// the server folder; the release file and the staging area left out.
std::vector<std::string> SignedFiles(const std::string& server) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code ec;
  const fs::path root = PathFromUtf8(server);
  // The error_code forms are used so that a failure ends the loop instead of throwing from inside
  // it. The check after the loop then turns it into an error naming the folder, so a partial list
  // is not returned.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == kStagingFolderName) {
      // This has to happen before the loop advances, because the increment is what would enter the
      // folder. Staged signatures are thereby kept out of the list.
      it.disable_recursion_pending();
      continue;
    }
    std::string relative = Utf8FromPath(it->path().lexically_relative(root));
    // Paths are put into forward slashes so that they compare equal to kReleasePath and match the
    // form used for server paths on Windows too.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (!relative.ends_with(kSignatureSuffix)) continue;
    const std::string file = relative.substr(0, relative.size() - 8);
    // A signature whose file is gone is passed over, as there would be nothing to sign. The
    // release file is skipped because the commit writes and signs it itself.
    if (FileExists(ServerFile(server, file)) && file != kReleasePath) files.push_back(file);
  }
  if (ec) throw Error("Cannot list " + server + ": " + ec.message());
  return files;
}

// The key of the public key file at path; nullopt when there is no such
// file or it holds no key.
std::optional<MinisignPublicKey> WrittenPublicKey(const std::string& path) {
  if (!FileExists(path)) return std::nullopt;
  // Text that holds no key counts the same as no file, so RunRotate goes on to NewKeyPair instead
  // of stopping here.
  try {
    return ParsePublicKey(ReadWholeFile(path));
  } catch (const Error&) {
    return std::nullopt;
  }
}

// True when keys (base64 lines) are exactly the one key.
bool OnlyKey(const std::vector<std::string>& keys, const MinisignPublicKey& key) {
  try {
    // The decoded keys are compared, not their text. The size is tested first, so front() is not
    // reached on an empty list; two keys give false even when one of them matches.
    return keys.size() == 1 && ParsePublicKey(keys.front()).key == key.key;
  } catch (const Error&) {
    return false;  // a line that is no key is not this one
  }
}

// Each line is tested as a list of its own, so a line that cannot be parsed counts as no match and
// the search goes on to the next.
bool AmongKeys(const std::vector<std::string>& keys, const MinisignPublicKey& key) {
  return std::any_of(keys.begin(), keys.end(),
                     [&](const std::string& listed) { return OnlyKey({listed}, key); });
}

// The new key pair: made as keygen makes it, or the pair a rotation stopped
// before it was announced already wrote (its public key file matches).
SecretKey NewKeyPair(const ParsedOptions& options, const Context& context) {
  const std::string& public_path = options.Required("-p");
  const std::string& secret_path = options.Required("-n");
  // An existing pair is reused only when both files are there and -f is absent; with -f a fresh
  // pair is wanted, whatever is on disk.
  if (!options.Has("-f") && FileExists(public_path) && FileExists(secret_path)) {
    const SecretKey key = LoadSecretKey(secret_path, context);
    // The public key file must equal, byte for byte, the text this secret key would produce. Files
    // that do not belong together fall through to the code below instead of being announced.
    if (ReadWholeFile(public_path) == PublicKeyFileText(key)) {
      context.out << "Announcing the key pair already written: " << public_path << "\n";
      return key;
    }
  }
  // A dry run still needs a key for the rest of the rotation, so it gets one that exists in memory
  // only. The reuse test comes first, so a dry run over a pair already written reports that pair.
  if (DryRunning()) {
    context.out << "Dry run: would write the new key pair " << public_path << " and " << secret_path
                << "\n";
    return GenerateKey();
  }
  return MakeKeyFiles(public_path, secret_path, options.Has("-W"), options.Has("-f"), context);
}

int RunRotate(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (!options.operands.empty()) throw UsageError("rotate takes no file operands");
  // The values are not used here. The calls make a missing -p or -n fail now, before the current
  // key is loaded and the publication opened.
  options.Required("-p");
  options.Required("-n");
  const SecretKey current = LoadSecretKey(options.Required("-s"), context);
  Publication publication({server, CommandLineText("rotate", options), false}, context.out);
  if (publication.CompletedAgain()) {
    context.out << "The new key is announced\n";
    return 0;
  }
  // This refers to the release inside publication. The tests below depend on it as it stood before
  // the commit.
  const std::optional<ReleaseFile>& published = publication.published();
  if (!published) {
    throw Error("No " + std::string(kReleasePath) + " in " + server +
                " yet: publish with the current key first");
  }
  // Run again after the rotation was placed, or after the retirement: says
  // where the folder stands instead of advising a step already taken.
  const std::optional<MinisignPublicKey> written = WrittenPublicKey(options.Required("-p"));
  if (written && AmongKeys(published->next_keys, *written)) {
    context.out << "The key in " << options.Required("-p") << " is already announced ("
                << kReleasePath << " serial " << published->serial
                << "); retire the old one once the launchers have seen it\n";
    return 0;
  }
  // This is the state after a retirement: the key at -p has moved from the announced list to being
  // the sole trusted one. Repeating the rotation then returns success and creates no further pair.
  if (written && OnlyKey(published->keys, *written)) {
    context.out << "The key in " << options.Required("-p") << " is already the only one "
                << kReleasePath << " trusts (serial " << published->serial
                << "): the old key is retired\n";
    return 0;
  }
  // The key at -p is not the announced one when this is reached. The commit below replaces the
  // whole announced list, so going on would drop a key that launchers may already have taken in.
  if (!published->next_keys.empty()) {
    throw Error(
        "A rotation to another key is already under way: retire the old key with the "
        "announced key "
        "(tarnpro-publish retire -s ANNOUNCED_SECRET_KEY --server " +
        server + ") before announcing a new one");
  }
  // The key files are written before the commit. If the commit then fails, the pair stays on disk
  // and the next run with the same paths picks it up through NewKeyPair.
  const SecretKey next = NewKeyPair(options, context);
  // The current key signs, since it is the one launchers trust at this point. The trusted list is
  // left as it is and only the announced list is set, to this single key.
  const ReleaseFile release =
      publication.Commit(current, context.now(), publication.Channel(),
                         [&](ReleaseFile& r) { r.next_keys = {PublicKeyLine(next)}; });
  context.out << kReleasePath << " serial " << release.serial
              << ": the new key is announced; retire the old one once the launchers have seen it\n";
  return 0;
}

int RunRetire(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (!options.operands.empty()) throw UsageError("retire takes no file operands");
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);
  // The key in the form the release file lists it, used below both for the comparisons and as the
  // new content of the trusted list.
  const std::string line = PublicKeyLine(key);
  Publication publication({server, CommandLineText("retire", options), false}, context.out);
  if (publication.CompletedAgain()) {
    context.out << "The old key is retired\n";
    return 0;
  }
  const std::optional<ReleaseFile>& published = publication.published();
  // Retired means exactly this: the trusted list holds this one line and nothing is announced. A
  // second run of the command stops here and signs nothing.
  if (published && published->keys == std::vector<std::string>{line} &&
      published->next_keys.empty()) {
    context.out << "The old key is already retired: " << kReleasePath << " serial "
                << published->serial << " trusts this key alone\n";
    return 0;
  }
  // Only an announced key may take over, and this is settled before any signature is staged.
  // Launchers that never saw the key in a release file would otherwise be left without one they
  // trust.
  if (!published || !ListsKey(published->next_keys, line)) {
    throw Error("The published " + std::string(kReleasePath) +
                " does not announce this key (run rotate first)");
  }
  // Every signature the launchers may still fetch is made anew by the new
  // key (the files keep their bytes), and the release file drops the old
  // key.
  const std::vector<std::string> files = SignedFiles(server);
  // The new signatures are staged first and go out with the commit, together with the release file
  // that drops the old key. The signed files are read from the server folder and are not staged.
  for (const std::string& file : files) {
    publication.Stage(file + kSignatureSuffix,
                      SignFile(key, ServerFile(server, file), NamePart(file), context.now()));
  }
  // Both lists change in one edit and the new key signs the result. That leaves the state the
  // check for an earlier retirement looks for.
  const ReleaseFile release =
      publication.Commit(key, context.now(), publication.Channel(), [&](ReleaseFile& r) {
        r.keys = {line};
        r.next_keys.clear();
      });
  context.out << files.size() << " signature(s) made with the new key; " << kReleasePath
              << " serial " << release.serial << " trusts it alone\n";
  return 0;
}

}  // namespace

// With A as the current key and B as the new one, rotate turns trusted A, announced none into
// trusted A, announced B. Retire then makes it trusted B, announced none.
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

// There are no flags and no key paths: the new secret key, given with -s, is all that is needed,
// and the old one is not asked for.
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
