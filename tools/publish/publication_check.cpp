/*
 * Works out whether a launcher would take a publication, and if not, why. LauncherRefusal first
 * verifies the release file with the caller's keys, and from then on relies on what that file
 * says: its digests for the listed files and patches, its listed and announced keys for the
 * dependency files and archives. The helpers return "" for no problem or a text, and the first
 * text ends the check. Files are found through PublicationFiles::LocalPath, so staged files can be
 * checked as if they were already on the server.
 */
#include "publication_check.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "file_output.h"
#include "formats/zip_reader.h"
#include "server_layout.h"
#include "signature/crypto.h"
#include "signature/signature.h"

namespace tarnpro::publish {

namespace {

// Why the file is not one that accepts (given its size and digest hex), or "".
std::string ListingProblem(
    const PublicationFiles& files, const std::string& relative,
    const std::function<bool(std::int64_t, const std::string&)>& accepts) {
  const std::string path = files.LocalPath(relative);
  // A launcher finds nothing to fetch, as before the file was listed (a
  // missing patch: it fetches the whole archive).
  if (!FileExists(path)) return "";
  std::error_code ec;
  const auto size = std::filesystem::file_size(PathFromUtf8(path), ec);
  // A size that cannot be read counts as a difference, and the file is then not hashed.
  if (ec || !accepts(static_cast<std::int64_t>(size), HexText(Blake2b512OfFile(path)))) {
    return relative + " differs from the size and digest listed";
  }
  return "";
}

std::string SignatureProblem(const PublicationFiles& files, const std::string& relative,
                             const std::vector<std::string>& keys) {
  const std::string path = files.LocalPath(relative);
  const std::string signature_path = files.LocalPath(relative + ".minisig");
  // A missing file is a problem here, so callers that tolerate one test for it before they call.
  if (!FileExists(path)) return relative + " is missing";
  if (!FileExists(signature_path)) return relative + " has no signature";
  const SignatureVerdict verdict = CheckFileSignatureWithKeys(
      path, std::nullopt, ReadInputFile(signature_path), keys, NamePart(relative));
  return verdict.valid ? "" : relative + ": " + verdict.reason;
}

std::string ArchiveProblem(const PublicationFiles& files, const std::string& entry,
                           const std::string& version, const std::vector<std::string>& keys) {
  const std::string archive = ArchivePath(entry, version);
  // A launcher fails to fetch a missing archive and installs nothing.
  if (!FileExists(files.LocalPath(archive))) return "";
  // The signature comes first, so that only an archive that passed it is opened as a ZIP.
  if (std::string problem = SignatureProblem(files, archive, keys); !problem.empty()) {
    return problem;
  }
  try {
    for (const ZipEntryInfo& member : ListZipEntries(files.LocalPath(archive))) {
      // The whole stored name is compared, so the program has to lie at the archive's top level;
      // one inside a folder does not count.
      if (!member.is_folder && member.name == entry + ".exe") return "";
    }
    return archive + " holds no " + entry + ".exe";
  } catch (const Error& e) {
    return archive + ": " + e.what();
  }
}

}  // namespace

std::string PublicationFiles::LocalPath(const std::string& relative) const {
  // The map wins over the server folder, so a staged file hides the published one of the same
  // path.
  const auto found = local.find(relative);
  return found != local.end() ? found->second : ServerFile(server, relative);
}

ReleaseFile ReadPublishedRelease(const PublicationFiles& files) {
  const std::string path = files.LocalPath(kReleasePath);
  if (!FileExists(path)) throw Error(std::string(kReleasePath) + " is missing");
  return ParseRelease(ReadInputFile(path));
}

std::vector<std::string> KeysTrustedAfter(const ReleaseFile& release) {
  // Listed keys come first, then the announced ones not yet there: A, B listed and B, C announced
  // give A, B, C.
  std::vector<std::string> keys = release.keys;
  for (const std::string& key : release.next_keys) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

std::string LauncherRefusal(const PublicationFiles& files,
                            const std::vector<std::string>& trusted) {
  ReleaseFile release;
  // An Error from reading the release file or its signatures turns into a refusal text here
  // instead of reaching the caller.
  try {
    release = ReadPublishedRelease(files);
    const std::string signature_path = files.LocalPath(std::string(kReleasePath) + ".minisig");
    if (!FileExists(signature_path)) return std::string(kReleasePath) + " has no signature";
    SignatureVerdict verdict =
        CheckFileSignatureWithKeys(files.LocalPath(kReleasePath), std::nullopt,
                                   ReadInputFile(signature_path), trusted, kReleaseName);
    // A second signature is tried only when the first does not hold, and replaces the verdict only
    // if it is valid itself. When both fail, the reason given is therefore that of the first.
    if (const std::string next = files.LocalPath(kReleaseNextSignaturePath);
        !verdict.valid && FileExists(next)) {
      const SignatureVerdict beside = CheckFileSignatureWithKeys(
          files.LocalPath(kReleasePath), std::nullopt, ReadInputFile(next), trusted, kReleaseName);
      if (beside.valid) verdict = beside;
    }
    if (!verdict.valid) return std::string(kReleasePath) + ": " + verdict.reason;
    // Only the listed keys count here: a signing key that is merely announced in next_keys is
    // refused.
    if (std::find(release.keys.begin(), release.keys.end(), verdict.key) == release.keys.end()) {
      return std::string(kReleasePath) + " does not list the key that signed it";
    }
  } catch (const Error& e) {
    return std::string(kReleasePath) + ": " + e.what();
  }
  const std::vector<std::string> keys = KeysTrustedAfter(release);
  for (const ReleaseFileEntry& listed : release.files) {
    const auto accepts = [&](std::int64_t size, const std::string& hex) {
      return release.Accepts(listed.path, size, hex);
    };
    if (std::string problem = ListingProblem(files, listed.path, accepts); !problem.empty()) {
      return problem;
    }
  }
  for (const ReleaseDelta& delta : release.deltas) {
    // Both versions go into the patch's file name, so they are checked before DeltaPath builds a
    // path from them.
    if (!VersionTextProblem(delta.from).empty() || !VersionTextProblem(delta.to).empty()) {
      return std::string(kReleasePath) + ": the patch " + delta.entry + " " + delta.from + " " +
             delta.to + " cannot name a file";
    }
    // A patch has one accepted size and digest, and both must match exactly.
    const auto accepts = [&](std::int64_t size, const std::string& hex) {
      return size == delta.patch_size && hex == delta.patch_hex;
    };
    if (std::string problem = ListingProblem(files, DeltaPath(delta), accepts); !problem.empty()) {
      return problem;
    }
  }
  for (const DependencyFile& dependency : kDependencyFiles) {
    // A dependency file is skipped when it is not of the signed kind, not listed in the release
    // file, or absent; without the last test SignatureProblem would report it as missing.
    if (!dependency.signed_file || !release.File(dependency.path) ||
        !FileExists(files.LocalPath(dependency.path))) {
      continue;
    }
    if (std::string problem = SignatureProblem(files, dependency.path, keys); !problem.empty()) {
      return problem;
    }
  }
  const std::string manifest = files.LocalPath(kManifestPath);
  // Without a manifest there are no versions or archives to check, so what passed so far is
  // enough.
  if (!FileExists(manifest)) return "";
  if (!release.File(kManifestPath))
    return std::string(kReleasePath) + " does not list the manifest";
  const std::array<std::string, 4> lines = ManifestEntries(ReadInputFile(manifest));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // An empty line names no version for its entry. It is skipped but keeps its place, since the
    // index pairs each line with its name in kEntryNames.
    if (lines[i].empty()) continue;
    const std::string entry = kEntryNames[i];
    // Checked before ArchiveProblem, which makes the version part of a path.
    if (std::string unfit = VersionTextProblem(lines[i]); !unfit.empty()) {
      return std::string(kManifestPath) + ": " + entry + " \"" + lines[i] +
             "\" cannot name an archive: " + unfit;
    }
    // The rollout has to be for this very entry and version; one for another version of the entry
    // does not do.
    if (!release.Rollout(entry, lines[i])) {
      return std::string(kReleasePath) + " has no rollout for " + entry + " " + lines[i];
    }
    if (std::string problem = ArchiveProblem(files, entry, lines[i], keys); !problem.empty()) {
      return problem;
    }
  }
  return "";
}

}  // namespace tarnpro::publish
