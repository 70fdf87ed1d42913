// verify: one file, or everything an update server folder offers.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "commands.h"
#include "file_output.h"
#include "publication.h"
#include "publication_check.h"
#include "release_record.h"
#include "server_layout.h"
#include "signature/crypto.h"
#include "signature/signature.h"

namespace tarnpro::publish {

namespace {

// Why the signature file does not hold for the file and the name by one of
// the keys, or "" when it does. A file of several signatures is judged as
// launchers of earlier versions judge it: they read one signature only.
std::string SignatureFileProblem(const std::string& file, const std::string& signature_file,
                                 const std::string& name, const std::vector<std::string>& keys) {
  if (!FileExists(signature_file)) {
    return "no signature (" + LocalFileName(signature_file) + " is missing)";
  }
  std::string signature;
  try {
    signature = ReadInputFile(signature_file);
    if (const std::size_t blocks = SignatureBlocks(signature).size(); blocks > 1) {
      return LocalFileName(signature_file) + " holds " + std::to_string(blocks) +
             " signatures, which launchers of earlier versions refuse (a command of an earlier "
             "version of the tool stopped part way): run any publishing command on the folder "
             "to complete it";
    }
    const std::string signed_name =
        TrustedCommentFileName(ParseSignature(signature).trusted_comment);
    if (signed_name != name) return "the signature was made for \"" + signed_name + "\"";
  } catch (const Error& e) {
    return std::string("unusable signature: ") + e.what();
  }
  if (!CheckFileSignatureWithKeys(file, std::nullopt, signature, keys, name).valid) {
    return "bad signature (another key, or the file or its signature was altered)";
  }
  return "";
}

std::string SignatureProblem(const std::string& file, const std::string& name,
                             const std::string& public_key) {
  return SignatureFileProblem(file, file + ".minisig", name, {public_key});
}

// An undecided publication that an earlier version of the tool staged inside
// the served folder, signatures and all: a web server without the deny rule
// gives it out.
std::vector<std::string> StagingWarnings(const std::string& server) {
  const std::string next = JoinPath(ServerFile(server, kStagingFolderName), "next");
  if (!FolderExists(next) || FileExists(JoinPath(next, "plan.txt"))) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(PathFromUtf8(next), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code status_error;
    if (!it->is_regular_file(status_error)) continue;
    const std::string bytes = ReadInputFile(Utf8FromPath(it->path()));
    if (bytes.starts_with("untrusted comment:")) {
      return {next +
              " holds signed files of a publication that was never decided (an earlier "
              "version of the tool staged it there); a web server without the rule that "
              "denies " +
              std::string(kStagingFolderName) +
              "/ gives them out: run any publishing command on the folder (it drops them) or "
              "delete that folder"};
    }
  }
  return {};
}

// Reports each operand by itself and goes on after a failure, so one run shows the state of all
// the files. Good files go to out, problems to err, and a single failure makes the exit code 1.
int VerifyFiles(const ParsedOptions& options, const std::string& public_key,
                const Context& context) {
  int failures = 0;
  for (const std::string& file : options.operands) {
    if (!FileExists(file)) {
      context.err << file << ": no such file\n";
      ++failures;
      continue;
    }
    const std::string problem = SignatureProblem(file, LocalFileName(file), public_key);
    if (problem.empty()) {
      context.out << file << ": good signature\n";
    } else {
      context.err << file << ": " << problem << "\n";
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

// What the release file (its signature already checked) says against what
// the folder serves: it lists its signer, the manifest and every dependency
// file, each listed file as served, a rollout for each manifest line.
std::vector<std::string> ReleaseProblems(const std::string& server,
                                         std::vector<std::string>& warnings) {
  const std::string where = std::string(kReleasePath) + ": ";
  std::vector<std::string> problems;
  ReleaseFile release;
  try {
    release = ParseRelease(ReadInputFile(ServerFile(server, kReleasePath)));
    const std::string next = ServerFile(server, kReleaseNextSignaturePath);
    if (!SigningKeyOf(ReadInputFile(ServerFile(server, kReleasePath) + ".minisig"), release.keys) &&
        !(FileExists(next) && SigningKeyOf(ReadInputFile(next), release.keys))) {
      problems.push_back(where + "does not list the key that signed it");
    }
  } catch (const Error& e) {
    return {where + e.what()};
  }
  if (!release.File(kManifestPath)) problems.push_back(where + "does not list " + kManifestPath);
  for (const DependencyFile& dependency : kDependencyFiles) {
    // While a command replaces a dependency file the release file in place
    // lists it not at all, and launchers leave it alone.
    if (!release.File(dependency.path)) {
      warnings.push_back(where + "does not list " + dependency.path +
                         ", so launchers do not fetch it (a command stopped part way leaves "
                         "this: run it again)");
    }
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
    const std::string hex = HexText(hash.Final());
    const bool as_listed =
        static_cast<std::int64_t>(bytes.size()) == listed.size && hex == listed.blake2b_hex;
    // Launchers also take the bytes a release file lists as the previous ones.
    if (!as_listed && !release.Accepts(listed.path, static_cast<std::int64_t>(bytes.size()), hex)) {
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
    // A revert whose version the manifest does not name takes no shop back,
    // unless the manifest is still the one being replaced.
    const std::string manifest = ReadInputFile(ServerFile(server, kManifestPath));
    const ReleaseFileEntry* listed = release.File(kManifestPath);
    const bool being_replaced =
        listed && (listed->size != static_cast<std::int64_t>(manifest.size()) ||
                   listed->blake2b_hex != DigestHex(manifest));
    for (const ReleaseRevert& revert :
         being_replaced ? std::vector<ReleaseRevert>{} : release.reverts) {
      const auto entry = std::find(kEntryNames.begin(), kEntryNames.end(), revert.entry);
      if (entry == kEntryNames.end() || lines[entry - kEntryNames.begin()] != revert.version) {
        problems.push_back(where + "revert " + revert.entry + " " + revert.version +
                           " does not name the manifest's line");
      }
    }
  }
  return problems;
}

// Why the release file's signature does not hold for the key, or "" when it
// does. Launchers of earlier versions read only the one in place; while a
// recorded publication is being placed (or was stopped), the text's new
// signature beside it holds for current launchers, and a warning says so.
std::string ReleaseSignatureProblem(const std::string& server, const std::string& public_key,
                                    std::vector<std::string>* warnings) {
  const std::string file = ServerFile(server, kReleasePath);
  const std::string problem =
      SignatureFileProblem(file, file + ".minisig", kReleaseName, {public_key});
  const std::string next = ServerFile(server, kReleaseNextSignaturePath);
  const bool placing =
      FileExists(JoinPath(JoinPath(ServerFile(server, kStagingFolderName), "next"), "plan.txt"));
  if (problem.empty() || !placing || !FileExists(next) ||
      !SignatureFileProblem(file, next, kReleaseName, {public_key}).empty()) {
    return problem;
  }
  if (warnings) {
    warnings->push_back(std::string(kReleasePath) +
                        ": a publication is being placed (or its command was stopped): only "
                        "the signature beside it holds, which launchers of earlier versions do "
                        "not read; run any publishing command on the folder to complete it");
  }
  return "";
}

// The keys launchers verify the folder's signed files with: those the
// release file trusts once it verifies, else the key given.
std::vector<std::string> KeysOfFolder(const std::string& server, const std::string& public_key) {
  if (!FileExists(ServerFile(server, kReleasePath)) ||
      !ReleaseSignatureProblem(server, public_key, nullptr).empty()) {
    return {public_key};
  }
  try {
    return KeysTrustedAfter(ParseRelease(ReadInputFile(ServerFile(server, kReleasePath))));
  } catch (const Error&) {
    return {public_key};
  }
}

int VerifyServer(const std::string& server, const std::string& public_key, const Context& context) {
  if (!FolderExists(server)) throw Error("Server folder not found: " + server);
  std::vector<std::string> problems;
  std::vector<std::string> warnings = StagingWarnings(server);
  const std::vector<std::string> keys = KeysOfFolder(server, public_key);
  // Checks one file the launcher fetches; signed ones must verify.
  const auto check = [&](const std::string& relative, bool is_signed) {
    const std::string file = ServerFile(server, relative);
    if (!FileExists(file)) {
      problems.push_back(relative + ": missing");
      return false;
    }
    if (!is_signed) return true;
    const std::string problem =
        relative == kReleasePath
            ? ReleaseSignatureProblem(server, public_key, &warnings)
            : SignatureFileProblem(file, file + ".minisig", NamePart(relative), keys);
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
  // A dependency file the release file in place does not list is one a
  // command is replacing: launchers do not fetch it (a warning says so).
  std::optional<ReleaseFile> release;
  try {
    release = ParseRelease(ReadInputFile(ServerFile(server, kReleasePath)));
  } catch (const Error&) {
    // Judged with the release file below.
  }
  for (const DependencyFile& dependency : kDependencyFiles) {
    check(dependency.path, dependency.signed_file && (!release || release->File(dependency.path)));
  }
  if (check(kReleasePath, true)) {
    for (std::string& problem : ReleaseProblems(server, warnings)) {
      problems.push_back(std::move(problem));
    }
  }
  for (const std::string& warning : warnings) context.err << "warning: " << warning << "\n";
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
    // The parsed key is not kept. Parsing it here reports a damaged key file once, under its own
    // path, before any signature is looked at.
    ParsePublicKey(public_key);
  } catch (const Error& e) {
    throw Error(options.Required("-p") + ": " + e.what());
  }
  const std::string server = options.Optional("--server");
  if (!server.empty()) {
    if (!options.operands.empty()) throw UsageError("Give either --server or files, not both");
    return VerifyServer(server, public_key, context);
  }
  if (options.operands.empty()) throw UsageError("Name a file to verify, or --server DIR");
  return VerifyFiles(options, public_key, context);
}

}  // namespace

// RunVerify is local to this file and reached through this record. The text writes out the number
// of dependency files, while the code counts kDependencyFiles, so a change to that table needs the
// text changed too.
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
    "manifest line (whose archive is checked as above).\n",
    {"-p", "--server"},
    {},
    RunVerify};

}  // namespace tarnpro::publish
