// verify: one file, or everything an update server folder offers.
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "commands.h"
#include "file_output.h"
#include "json_text.h"
#include "publication.h"
#include "publication_check.h"
#include "release/publication_verdict.h"
#include "release/release_verdict.h"
#include "release_record.h"
#include "server_layout.h"
#include "signature/crypto.h"
#include "signature/signature.h"

namespace tarnpro::publish {

namespace {

// Why the file's signature does not hold for the name, or "" when it does.
std::string SignatureProblem(const std::string& file, const std::string& name,
                             const std::string& public_key) {
  // The first check that fails decides the text: presence, number of signatures, signed name, then
  // the signature itself over the file's bytes.
  if (!FileExists(file + kSignatureSuffix)) return "no signature (" + name + ".minisig is missing)";
  std::string signature;
  // An Error raised while reading or parsing becomes the answer for this one file, so a caller
  // going through several files can carry on.
  try {
    signature = ReadWholeFile(file + kSignatureSuffix);
    // Launchers of earlier versions read one signature only.
    if (std::string several = SeveralSignaturesProblem(name + kSignatureSuffix, signature);
        !several.empty()) {
      return several;
    }
    const std::string signed_name =
        TrustedCommentFileName(ParseSignature(signature).trusted_comment);
    // Catches a properly signed file served under another name. Comparing before the key check
    // gives this clearer message; the name is also handed to the check below.
    if (signed_name != name) return "the signature was made for \"" + signed_name + "\"";
  } catch (const Error& e) {
    return std::string("unusable signature: ") + e.what();
  }
  if (!VerifyFileSignature(file, signature, public_key, name)) {
    return "bad signature (another key, or the file or its signature was altered)";
  }
  return "";
}

// An undecided publication that an earlier version of the tool staged inside
// the served folder, signatures and all: a web server without the deny rule
// gives it out.
std::vector<std::string> StagingWarnings(const std::string& server) {
  // Returns at the first signed file found, so there is one warning at most however many files the
  // folder holds.
  const std::string next = JoinPath(ServerFile(server, kStagingFolderName), "next");
  // A next folder with a plan.txt in it is passed over, whatever else it holds.
  if (!FolderExists(next) || FileExists(JoinPath(next, "plan.txt"))) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code forms of the constructor and of increment do not throw. A folder that cannot be
  // read ends the walk without a warning instead of failing the whole verification.
  for (fs::recursive_directory_iterator it(PathFromUtf8(next), ec), end; !ec && it != end;
       it.increment(ec)) {
    // Kept apart from ec, which the loop condition tests: a file whose status cannot be read is
    // skipped and the walk goes on.
    std::error_code status_error;
    if (!it->is_regular_file(status_error)) continue;
    // Its first bytes only: a staged archive may be larger than memory.
    constexpr std::string_view kSigned = "untrusted comment:";
    // Sized to the 18 characters of the marker. A shorter file sets the stream's fail state, so
    // the test of the stream below rejects it before the comparison counts.
    std::string head(kSigned.size(), '\0');
    std::ifstream in(it->path(), std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (in && head == kSigned) {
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

// Goes through all operands even after a failure, so one run reports on each file; a missing file
// counts as a failure too.
int VerifyFiles(const ParsedOptions& options, const std::string& public_key,
                const Context& context) {
  int failures = 0;
  std::vector<std::string> verdicts;  // with --json
  for (const std::string& file : options.operands) {
    // The name the trusted comment has to carry comes from LocalFileName, not from the operand as
    // it was typed.
    const std::string problem =
        FileExists(file) ? SignatureProblem(file, LocalFileName(file), public_key) : "no such file";
    if (!problem.empty()) ++failures;
    if (options.Has("--json")) {
      // Collected and printed as one array after the loop, so that standard output holds a single
      // JSON value. With a good file and a missing one it has two objects and the exit code is 1.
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

// The base64 line of a public key given as a .pub file or as the line, as a
// launcher's settings hold it and release files list it.
std::string KeyLine(const std::string& public_key) {
  // The last line that is not blank wins. A .pub file with a comment line and then the key gives
  // the second line, the bare key line gives itself, and text with blank lines only gives "".
  std::string line;
  std::size_t start = 0;
  while (start < public_key.size()) {
    std::size_t end = public_key.find('\n', start);
    // Text without a final newline still yields its last line; start then passes the end and the
    // loop stops.
    if (end == std::string::npos) end = public_key.size();
    std::string candidate = public_key.substr(start, end - start);
    // Files written with CRLF leave a '\r' here, which would make the line differ from the same
    // key listed elsewhere.
    while (!candidate.empty() && (candidate.back() == '\r' || candidate.back() == ' ')) {
      candidate.pop_back();
    }
    if (!candidate.empty()) line = candidate;
    start = end + 1;
  }
  return line;
}

// Everything a launcher that trusts the key asks for is served, and it
// takes all of it (release/publication_verdict.h holds the rules). What only
// a publication being placed leaves is a warning while one is, else a
// problem too.
int VerifyServer(const std::string& server, const std::string& public_key, bool json,
                 const Context& context) {
  // An absent folder is an error in the command, not a publication with everything missing.
  if (!FolderExists(server)) throw Error("Server folder not found: " + server);
  const PublicationVerdict verdict =
      JudgePublication(ServedFolder(server), {.keys = {KeyLine(public_key)}});
  // Missing files are listed ahead of the other problems, in the text and in the JSON alike.
  std::vector<std::string> problems = verdict.missing;
  problems.insert(problems.end(), verdict.problems.begin(), verdict.problems.end());
  std::vector<std::string> warnings = StagingWarnings(server);
  for (const std::string& passed_over : verdict.while_placed) {
    // The same finding counts differently by moment: at rest nothing will come to complete it, so
    // it makes the exit code 1, while during a placement it is only a warning and leaves the code
    // alone.
    if (MomentOf(server) == Moment::kAtRest) {
      problems.push_back(passed_over);
    } else {
      warnings.push_back(passed_over +
                         "; a publication is being placed (or its command was stopped): run any "
                         "publishing command on the folder to complete it");
    }
  }
  // Warnings go to the error stream even with --json, which keeps standard output to the one JSON
  // object that lists them again.
  for (const std::string& warning : warnings) context.err << "warning: " << warning << "\n";
  std::size_t archives = 0;
  // The manifest may be among the missing files; the count then stays 0 and the verdict above
  // already tells why.
  if (FileExists(ServerFile(server, kManifestPath))) {
    for (const std::string& line :
         ManifestEntries(ReadWholeFile(ServerFile(server, kManifestPath)))) {
      // Counts manifest entries that are not blank, so a trailing empty line adds nothing. It is
      // the number of archives offered, not the number found good.
      archives += line.empty() ? 0 : 1;
    }
  }
  if (json) {
    context.out << JsonObject({{"server", JsonString(server)},
                               {"verifies", JsonBool(problems.empty())},
                               {"archives", JsonNumber(static_cast<long long>(archives))},
                               {"problems", JsonStrings(problems)},
                               {"warnings", JsonStrings(warnings)}})
                << "\n";
    return problems.empty() ? 0 : 1;
  }
  for (const std::string& problem : problems) context.err << problem << "\n";
  if (!problems.empty()) {
    context.err << problems.size() << " problem(s) in " << server << "; " << WayBack(server)
                << "\n";
    return 1;
  }
  context.out << server << ": manifest, " << archives << " archive(s), " << kDependencyFiles.size()
              << " dependency files and the release file in place, signed and as listed\n";
  return 0;
}

int RunVerify(const ParsedOptions& options, const Context& context) {
  const std::string public_key = ReadWholeFile(options.Required("-p"));
  // Parsed before any file is looked at, so an unusable key is reported under its own file name
  // and not as a bad signature on each file.
  try {
    ParsePublicKey(public_key);
  } catch (const Error& e) {
    throw Error(options.Required("-p") + ": " + e.what());
  }
  // An empty value is treated as no --server at all, and the command then expects files to verify.
  const std::string server = options.Optional("--server");
  if (!server.empty()) {
    if (!options.operands.empty()) throw UsageError("Give either --server or files, not both");
    return VerifyServer(server, public_key, options.Has("--json"), context);
  }
  if (options.operands.empty()) throw UsageError("Name a file to verify, or --server DIR");
  return VerifyFiles(options, public_key, context);
}

}  // namespace

// Initialised by position: name, summary, usage text, options that take a value, flags, and the
// function to run. A new option needs its place in one of the two lists and in the usage text.
const Command kVerifyCommand = {
    "verify",
    "check signatures, or a whole update server folder",
    "Usage: tarnpro-publish verify -p PUBLIC_KEY_FILE FILE...\n"
    "       tarnpro-publish verify -p PUBLIC_KEY_FILE --server DIR\n"
    "Checks each FILE against FILE.minisig as the launcher does: the key, the\n"
    "file's bytes and the file name in the trusted comment.\n"
    "With --server, DIR is the folder the web server offers as /downloads/; it\n"
    "judges it as a launcher that trusts PUBLIC_KEY_FILE does: every file the\n"
    "launcher asks for is there (tarnpro/versao.txt, the archive named by each\n"
    "manifest line, the five dependency files under firebird/win64/ and\n"
    "sqlite/win64/, tarnpro/release.txt); the release file is signed by that\n"
    "key and lists it; each archive holds ENTRY.exe, and every .zip, .exe and\n"
    ".dll among them has a good signature of its own name by a key the release\n"
    "file trusts (its listed and announced keys); the release file lists the\n"
    "manifest and each dependency file with the size and digest served (and so\n"
    "every archive and patch it lists), a rollout for each manifest line, and\n"
    "each revert names its entry's manifest line. Every signature file holds one\n"
    "signature, as launchers of earlier versions read it. While a publication\n"
    "is being placed (or its command was stopped), a release file that only\n"
    "tarnpro/release.txt.next.minisig verifies and a dependency file it does not\n"
    "list are warnings, not problems; so is an undecided publication an earlier\n"
    "version of the tool left in DIR/.tarnpro-publish/next/.\n"
    "  --json  the verdict as JSON: for files an array of {file, good, problem},\n"
    "          for --server one object {server, verifies, archives, problems,\n"
    "          warnings}\n",
    {"-p", "--server"},
    {"--json"},
    RunVerify};

}  // namespace tarnpro::publish
