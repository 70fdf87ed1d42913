// deps: the five dependency files, placed and signed.
#include <vector>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "commands.h"
#include "file_output.h"
#include "publication.h"
#include "release_record.h"
#include "server_layout.h"

namespace tarnpro::publish {

namespace {

// Checks the folders and the presence of the files before the key is loaded, so a wrong call fails
// without asking for a password. After that the files are staged one by one, and a single Commit
// ends the publication.
int RunDeps(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (options.operands.size() != 1) throw UsageError("Name one folder holding the files");
  if (!FolderExists(server)) throw Error("Server folder not found: " + server);
  if (!FolderExists(options.operands[0])) throw Error("Folder not found: " + options.operands[0]);
  const std::string files_folder = WithSeparator(options.operands[0]);
  // Collects the absent names so that one message lists them together, as in "gbak.exe, gfix.exe".
  std::string missing;
  for (const DependencyFile& dependency : kDependencyFiles) {
    if (!FileExists(files_folder + NamePart(DependencyServerPath(dependency)))) {
      missing += (missing.empty() ? "" : ", ") + NamePart(DependencyServerPath(dependency));
    }
  }
  if (!missing.empty()) throw Error("Missing in " + files_folder + ": " + missing);
  const std::string channel_option = options.Optional("--channel");
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);

  // RunPublish has already taken -q and --dry-run out of the options, so the command line text
  // given here is the same with or without them.
  Publication publication({server, CommandLineText("deps", options), false}, context.out);
  // Nothing is staged or signed in this case, and the command still ends with success.
  if (publication.CompletedAgain()) {
    context.out << "The dependency files are in place\n";
    return 0;
  }
  const std::string channel = publication.ChannelToSign(channel_option);
  for (const DependencyFile& dependency : kDependencyFiles) {
    const std::string bytes =
        ReadWholeFile(files_folder + NamePart(DependencyServerPath(dependency)));
    const std::string signature_path = DependencyServerPath(dependency) + kSignatureSuffix;
    // Compared before Stage is called for the same path, so the answer cannot depend on what
    // staging changes.
    const bool same = publication.Current(DependencyServerPath(dependency)) == bytes;
    publication.Stage(DependencyServerPath(dependency), bytes);
    // A file that keeps its bytes keeps its signature.
    if (dependency.signature_required && !(same && publication.Current(signature_path))) {
      // Reached when the bytes changed, or when they are the same but no signature is there. The
      // signature is made for the name without its folders: "gbak.exe", not
      // "firebird/win64/gbak.exe".
      publication.Stage(
          signature_path,
          SignBytes(key, bytes, NamePart(DependencyServerPath(dependency)), context.now()));
    }
  }
  // The callback is empty because deps has no further change of its own to make to the release
  // file.
  const ReleaseFile release = publication.Commit(key, context.now(), channel, [](ReleaseFile&) {});
  for (const DependencyFile& dependency : kDependencyFiles) {
    context.out << DependencyServerPath(dependency)
                << (dependency.signature_required ? " (signed)" : "") << "\n";
  }
  context.out << kReleasePath << " serial " << release.serial << "\n";
  return 0;
}

}  // namespace

// The three options listed take a value. There are no flags here; RunPublish adds the shared ones.
const Command kDepsCommand = {
    "deps",
    "place and sign the five dependency files",
    "Usage: tarnpro-publish deps -s SECRET_KEY_FILE --server DIR FILES_DIR\n"
    "Copies gbak.exe, gfix.exe and fbclient.dll to DIR/firebird/win64/ and\n"
    "sqlite3.dll and sqlite3.def to DIR/sqlite/win64/, each replaced in one step,\n"
    "and signs the executables and libraries (the launcher does not check .def).\n"
    "Then rewrites DIR/tarnpro/release.txt (signed) with the digest and size of\n"
    "each, which the launcher checks, .def included, before a file takes its name.\n"
    "FILES_DIR must hold all five.\n"
    "  -s FILE       the secret key (password as for keygen)\n"
    "  --server DIR  the update server folder (offered as /downloads/)\n"
    "  --channel C   the channel the release file names: required on a folder's\n"
    "                first release file (producao for the shops); a folder keeps\n"
    "                its channel\n",
    {"-s", "--server", "--channel"},
    {},
    RunDeps};

}  // namespace tarnpro::publish
