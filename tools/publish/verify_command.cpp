// verify: one file, or everything an update server folder offers.
#include <algorithm>
#include <vector>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "commands.h"
#include "file_output.h"
#include "json_text.h"
#include "release_record.h"
#include "server_layout.h"
#include "signature/crypto.h"
#include "signature/signature.h"

namespace tarnpro::publish {

namespace {

// Why the file's signature does not hold for the name, or "" when it does.
std::string SignatureProblem(const std::string& file, const std::string& name,
                             const std::string& public_key) {
  if (!FileExists(file + ".minisig")) return "no signature (" + name + ".minisig is missing)";
  std::string signature;
  try {
    signature = ReadInputFile(file + ".minisig");
    const std::string signed_name =
        TrustedCommentFileName(ParseSignature(signature).trusted_comment);
    if (signed_name != name) return "the signature was made for \"" + signed_name + "\"";
  } catch (const Error& e) {
    return std::string("unusable signature: ") + e.what();
  }
  if (!VerifyFileSignature(file, signature, public_key, name)) {
    return "bad signature (another key, or the file or its signature was altered)";
  }
  return "";
}

int VerifyFiles(const ParsedOptions& options, const std::string& public_key,
                const Context& context) {
  int failures = 0;
  std::vector<std::string> verdicts;  // with --json
  for (const std::string& file : options.operands) {
    const std::string problem =
        FileExists(file) ? SignatureProblem(file, LocalFileName(file), public_key) : "no such file";
    if (!problem.empty()) ++failures;
    if (options.Has("--json")) {
      verdicts.push_back(JsonObject({{"file", JsonString(file)},
                                     {"good", JsonBool(problem.empty())},
                                     {"problem", problem.empty() ? "null" : JsonString(problem)}}));
    } else if (problem.empty()) {
      context.out << file << ": good signature\n";
    } else {
      context.err << file << ": " << problem << "\n";
    }
  }
  if (options.Has("--json")) context.out << JsonArray(verdicts) << "\n";
  return failures == 0 ? 0 : 1;
}

// What the release file (its signature already checked) says against what
// the folder serves: it lists its signer, the manifest and every dependency
// file, each listed file as served, a rollout for each manifest line.
std::vector<std::string> ReleaseProblems(const std::string& server) {
  const std::string where = std::string(kReleasePath) + ": ";
  std::vector<std::string> problems;
  ReleaseFile release;
  try {
    release = ParseRelease(ReadInputFile(ServerFile(server, kReleasePath)));
    if (!SigningKeyOf(ReadInputFile(ServerFile(server, kReleasePath) + ".minisig"), release.keys)) {
      problems.push_back(where + "does not list the key that signed it");
    }
  } catch (const Error& e) {
    return {where + e.what()};
  }
  std::vector<std::string> required = {kManifestPath};
  for (const DependencyFile& dependency : kDependencyFiles) required.push_back(dependency.path);
  for (const std::string& path : required) {
    if (!release.File(path)) problems.push_back(where + "does not list " + path);
  }
  // Files and patches alike must be served as listed.
  std::vector<ReleaseFileEntry> served = release.files;
  for (const ReleaseDelta& delta : release.deltas) {
    served.push_back({DeltaPath(delta), delta.patch_size, delta.patch_hex});
  }
  for (const ReleaseFileEntry& listed : served) {
    const std::string file = ServerFile(server, listed.path);
    if (!FileExists(file)) {
      problems.push_back(where + "lists " + listed.path + ", which is missing");
      continue;
    }
    const std::string bytes = ReadInputFile(file);
    Blake2b hash(64);
    hash.Update(bytes);
    if (static_cast<std::int64_t>(bytes.size()) != listed.size ||
        HexText(hash.Final()) != listed.blake2b_hex) {
      problems.push_back(where + listed.path + " differs from the size and digest listed");
    }
  }
  if (FileExists(ServerFile(server, kManifestPath))) {
    const auto lines = ManifestEntries(ReadInputFile(ServerFile(server, kManifestPath)));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].empty() && !release.Rollout(kEntryNames[i], lines[i])) {
        problems.push_back(where + "no rollout for " + kEntryNames[i] + " " + lines[i]);
      }
    }
    // A revert whose version the manifest does not name takes no shop back.
    for (const ReleaseRevert& revert : release.reverts) {
      const auto entry = std::find(kEntryNames.begin(), kEntryNames.end(), revert.entry);
      if (entry == kEntryNames.end() || lines[entry - kEntryNames.begin()] != revert.version) {
        problems.push_back(where + "revert " + revert.entry + " " + revert.version +
                           " does not name the manifest's line");
      }
    }
  }
  return problems;
}

int VerifyServer(const std::string& server, const std::string& public_key, bool json,
                 const Context& context) {
  if (!FolderExists(server)) throw Error("Server folder not found: " + server);
  std::vector<std::string> problems;
  // Checks one file the launcher fetches; signed ones must verify.
  const auto check = [&](const std::string& relative, bool is_signed) {
    const std::string file = ServerFile(server, relative);
    if (!FileExists(file)) {
      problems.push_back(relative + ": missing");
      return false;
    }
    if (!is_signed) return true;
    const std::string problem = SignatureProblem(file, NamePart(relative), public_key);
    if (!problem.empty()) problems.push_back(relative + ": " + problem);
    return problem.empty();
  };
  int archives = 0;
  if (check(kManifestPath, false)) {
    const auto lines = ManifestEntries(ReadInputFile(ServerFile(server, kManifestPath)));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      const std::string entry = kEntryNames[i];
      const std::string unsafe = VersionTextProblem(lines[i]);
      if (!unsafe.empty()) {
        problems.push_back(std::string(kManifestPath) + ": line " + std::to_string(i + 1) + " (" +
                           entry + ") cannot name an archive: " + unsafe);
        continue;
      }
      const std::string archive = ArchivePath(entry, lines[i]);
      if (!check(archive, true)) continue;
      ++archives;
      try {
        if (!HoldsEntryExecutable(ServerFile(server, archive), entry)) {
          problems.push_back(archive + ": holds no " + entry + ".exe at its top");
        }
      } catch (const Error& e) {
        problems.push_back(archive + ": " + e.what());
      }
    }
  }
  for (const DependencyFile& dependency : kDependencyFiles) {
    check(dependency.path, dependency.signed_file);
  }
  if (check(kReleasePath, true)) {
    for (std::string& problem : ReleaseProblems(server)) problems.push_back(std::move(problem));
  }
  if (json) {
    context.out << JsonObject({{"server", JsonString(server)},
                               {"verifies", JsonBool(problems.empty())},
                               {"archives", JsonNumber(archives)},
                               {"problems", JsonStrings(problems)}})
                << "\n";
    return problems.empty() ? 0 : 1;
  }
  for (const std::string& problem : problems) context.err << problem << "\n";
  if (!problems.empty()) {
    context.err << problems.size() << " problem(s) in " << server << "\n";
    return 1;
  }
  context.out << server << ": manifest, " << archives << " archive(s), " << kDependencyFiles.size()
              << " dependency files and the release file in place, signed and as listed\n";
  return 0;
}

int RunVerify(const ParsedOptions& options, const Context& context) {
  const std::string public_key = ReadInputFile(options.Required("-p"));
  try {
    ParsePublicKey(public_key);
  } catch (const Error& e) {
    throw Error(options.Required("-p") + ": " + e.what());
  }
  const std::string server = options.Optional("--server");
  if (!server.empty()) {
    if (!options.operands.empty()) throw UsageError("Give either --server or files, not both");
    return VerifyServer(server, public_key, options.Has("--json"), context);
  }
  if (options.operands.empty()) throw UsageError("Name a file to verify, or --server DIR");
  return VerifyFiles(options, public_key, context);
}

}  // namespace

const Command kVerifyCommand = {
    "verify",
    "check signatures, or a whole update server folder",
    "Usage: tarnpro-publish verify -p PUBLIC_KEY_FILE FILE...\n"
    "       tarnpro-publish verify -p PUBLIC_KEY_FILE --server DIR\n"
    "Checks each FILE against FILE.minisig as the launcher does: the key, the\n"
    "file's bytes and the file name in the trusted comment.\n"
    "With --server, DIR is the folder the web server offers as /downloads/; it\n"
    "checks that every file the launcher asks for is there: tarnpro/versao.txt,\n"
    "the archive named by each manifest line (holding ENTRY.exe), and the five\n"
    "dependency files under firebird/win64/ and sqlite/win64/, and\n"
    "tarnpro/release.txt; that every .zip, .exe and .dll among them and the\n"
    "release file have a good signature of their own name; and that the release\n"
    "file lists its signing key, the manifest and each dependency file with the\n"
    "size and digest served (and so every archive and patch it lists), a\n"
    "rollout for each manifest line, and that each revert names its entry's\n"
    "manifest line (whose archive is checked as above).\n"
    "  --json  the verdict as JSON: for files an array of {file, good, problem},\n"
    "          for --server one object {server, verifies, archives, problems}\n",
    {"-p", "--server"},
    {"--json"},
    RunVerify};

}  // namespace tarnpro::publish
