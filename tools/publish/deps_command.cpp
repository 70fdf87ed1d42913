// deps: the five dependency files, placed and signed.
#include <map>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/platform.h"
#include "commands.h"
#include "file_output.h"
#include "release_record.h"
#include "server_layout.h"

namespace tarnpro::publish {

namespace {

// Works in two halves: first it checks the folders, reads the five files and prepares the release,
// then it changes the server folder. An error in the first half is raised before a dependency file
// is placed.
int RunDeps(const ParsedOptions& options, const Context& context) {
  const std::string& server = options.Required("--server");
  if (options.operands.size() != 1) throw UsageError("Name one folder holding the files");
  std::string files_folder = options.operands[0];
  if (!FolderExists(server)) throw Error("Server folder not found: " + server);
  if (!FolderExists(files_folder)) throw Error("Folder not found: " + files_folder);
  // Later code appends bare file names, so the folder must end in a separator; one already typed
  // is kept.
  if (files_folder.back() != '/' && files_folder.back() != kPathSeparator) {
    files_folder += kPathSeparator;
  }
  // Gathers the missing names instead of stopping at the first, so that one run reports them all.
  std::string missing;
  for (const DependencyFile& dependency : kDependencyFiles) {
    if (!FileExists(files_folder + BaseName(dependency.path))) {
      missing += (missing.empty() ? "" : ", ") + BaseName(dependency.path);
    }
  }
  if (!missing.empty()) throw Error("Missing in " + files_folder + ": " + missing);
  // Loaded after the folder checks, so a missing file is reported before the key is asked for.
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);

  // Each file is read once: the bytes handed to PrepareRelease are the same ones placed and signed
  // below, even if the source folder changes meanwhile.
  std::map<std::string, std::string> files;
  for (const DependencyFile& dependency : kDependencyFiles) {
    files[dependency.path] = ReadInputFile(files_folder + BaseName(dependency.path));
  }
  const PreparedRelease release =
      PrepareRelease(server, key, context.now(), files, [](ReleaseFile&) {});
  // Until Keep() runs, leaving this function by an exception removes the files that were new to
  // the server.
  CreatedFiles created;
  for (const DependencyFile& dependency : kDependencyFiles) {
    const std::string name = BaseName(dependency.path);
    const std::string& bytes = files[dependency.path];
    const std::string target = ServerFile(server, dependency.path);
    MakeFolder(Utf8FromPath(PathFromUtf8(target).parent_path()));
    created.Place(target, bytes);
    if (dependency.signed_file) {
      // Signed from the bytes in memory and under the bare file name, without the server folder's
      // path.
      created.Place(target + ".minisig", SignBytes(key, bytes, name, context.now()));
    }
  }
  created.Keep();
  // Comes after the dependency files, so they are already in place when the new release file
  // appears.
  PlaceRelease(server, release);
  for (const DependencyFile& dependency : kDependencyFiles) {
    context.out << dependency.path << (dependency.signed_file ? " (signed)" : "") << "\n";
  }
  context.out << kReleasePath << " serial " << release.release.serial << "\n";
  return 0;
}

}  // namespace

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
    "  --server DIR  the update server folder (offered as /downloads/)\n",
    {"-s", "--server"},
    {},
    RunDeps};

}  // namespace tarnpro::publish
