#include "release/publication_verdict.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "formats/manifest_lines.h"
#include "formats/zip_reader.h"
#include "release/trusted_keys.h"
#include "release/update_layout.h"
#include "signature/crypto.h"
#include "signature/signature.h"

namespace tarnpro {

namespace {

// The whole of a small file (a release file, a signature, a manifest);
// nullopt when it cannot be read or is larger than max_bytes.
std::optional<std::string> ReadSmall(const std::string& path, std::int64_t max_bytes) {
  try {
    return ReadWholeFile(path, max_bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

class Judge {
 public:
  Judge(const PublicationSource& source, PublicationVerdict& verdict)
      : source_(source), verdict_(verdict) {}

  void Problem(const std::string& path, const std::string& what) {
    verdict_.problems.push_back(path + ": " + what);
  }
  void Listing(const std::string& what) { Problem(kReleasePath, what); }
  void WhilePlaced(const std::string& what) {
    verdict_.while_placed.push_back(std::string(kReleasePath) + ": " + what);
  }

  // The served file, or nullopt and (when missing_is_noted) a line in missing.
  std::optional<std::string> Served(const std::string& path, bool missing_is_noted) {
    std::optional<std::string> file = source_.FileAt(path);
    const std::string note = path + ": missing";
    if (!file && missing_is_noted &&
        std::find(verdict_.missing.begin(), verdict_.missing.end(), note) ==
            verdict_.missing.end()) {
      verdict_.missing.push_back(note);
    }
    return file;
  }

  // The served file against what the release file lists for it: accepts
  // takes its size and digest (lower-case hex).
  void AsListed(const std::string& path,
                const std::function<bool(std::int64_t, const std::string&)>& accepts) {
    const std::optional<std::string> file = Served(path, true);
    if (!file) return;
    const std::optional<std::int64_t> size = FileSizeOf(*file);
    bool as_listed = false;
    try {
      as_listed = size && accepts(*size, DigestHexOfFile(*file));
    } catch (const std::exception&) {
    }
    if (!as_listed) Listing(path + " differs from the size and digest listed");
  }

  // The served manifest's lines, read once; nullopt when none is served or
  // it cannot be read (said once). current: it is the listed manifest, not
  // the previous one a publication being placed still serves.
  struct Manifest {
    std::vector<std::string> lines;
    bool current = false;
    std::string LineOf(std::size_t entry) const {
      return entry < lines.size() ? lines[entry] : std::string();
    }
  };
  const std::optional<Manifest>& ServedManifest(const ReleaseFile& release) {
    if (manifest_read_) return manifest_;
    manifest_read_ = true;
    const std::optional<std::string> file = Served(kManifestPath, false);
    if (!file) return manifest_;
    const std::optional<std::string> bytes = ReadSmall(*file, kMaxManifestBytes);
    if (!bytes) {
      Problem(kManifestPath, "cannot be read, or too large");
      return manifest_;
    }
    const ReleaseFileEntry* listed = release.File(kManifestPath);
    manifest_ = Manifest{ManifestLines(*bytes),
                         listed && static_cast<std::int64_t>(bytes->size()) == listed->size &&
                             DigestHex(*bytes) == listed->blake2b_hex};
    return manifest_;
  }

  // A served signed file against its signature by the keys; true when it holds.
  bool Signed(const std::string& path, const std::string& file,
              const std::vector<std::string>& keys) {
    const std::string signature_path = path + kSignatureSuffix;
    const std::optional<std::string> signature_file = source_.FileAt(signature_path);
    if (!signature_file) {
      Problem(path, "no signature (" + signature_path + " is missing)");
      return false;
    }
    const std::optional<std::string> signature = ReadSmall(*signature_file, kMaxReleaseBytes);
    if (!signature) {
      Problem(signature_path, "cannot be read as a signature");
      return false;
    }
    // The name first: a signature of another file is the commonest slip.
    std::string signed_name;
    try {
      signed_name = TrustedCommentFileName(
          ParseSignature(SignatureBlocks(*signature).front()).trusted_comment);
    } catch (const std::exception& error) {
      Problem(path, std::string("unusable signature: ") + error.what());
      return false;
    }
    if (signed_name != NamePart(path)) {
      Problem(path, "the signature was made for \"" + signed_name + "\"");
      return false;
    }
    if (const std::string several = SeveralSignaturesProblem(NamePart(signature_path), *signature);
        !several.empty()) {
      Problem(path, several);
    }
    const SignatureVerdict verdict =
        CheckFileSignatureWithKeys(file, std::nullopt, *signature, keys, NamePart(path));
    if (!verdict.valid) Problem(path, verdict.reason);
    return verdict.valid;
  }

 private:
  const PublicationSource& source_;
  PublicationVerdict& verdict_;
  bool manifest_read_ = false;
  std::optional<Manifest> manifest_;
};

// A patch is used only from the installed file it names: the build its
// source version was published as must be that file (by the stated size,
// which the archive's directory gives without unpacking it).
void JudgePatchSource(Judge& judge, const ReleaseDelta& delta) {
  const std::string archive = ArchivePath(delta.entry, delta.from);
  const std::optional<std::string> file = judge.Served(archive, false);
  if (!file) return;
  try {
    for (const ZipEntryInfo& member : ListZipEntries(*file)) {
      if (member.is_folder || member.name != delta.entry + ".exe") continue;
      if (static_cast<std::int64_t>(member.size) != delta.source_size) {
        judge.Listing("the patch " + DeltaFileName(delta) + " starts from a file of " +
                      std::to_string(delta.source_size) + " bytes, but " + archive +
                      " holds one of " + std::to_string(member.size) + "; launchers on " +
                      delta.from + " fetch the whole archive");
      }
      return;
    }
  } catch (const std::exception&) {
    // The source archive's own faults are the manifest's to report, when it
    // names it; a shop already holds what it installed.
  }
}

// The release file and its signature; the verdict when both are served.
std::optional<ReleaseFileVerdict> JudgeRelease(Judge& judge, const ReleaseTrust& trust) {
  const std::optional<std::string> text_file = judge.Served(kReleasePath, false);
  if (!text_file) {
    judge.Problem(kReleasePath, "missing");
    return std::nullopt;
  }
  const std::optional<std::string> signature_file = judge.Served(kReleaseSignaturePath, false);
  if (!signature_file) {
    judge.Problem(kReleasePath,
                  std::string("no signature (") + kReleaseSignaturePath + " is missing)");
    return std::nullopt;
  }
  const std::optional<std::string> text = ReadSmall(*text_file, kMaxReleaseBytes);
  const std::optional<std::string> signature = ReadSmall(*signature_file, kMaxReleaseBytes);
  if (!text || !signature) {
    judge.Problem(text ? kReleaseSignaturePath : kReleasePath, "cannot be read, or too large");
    return std::nullopt;
  }
  const std::optional<std::string> next_file = judge.Served(kReleaseNextSignaturePath, false);
  const std::optional<std::string> next_signature =
      next_file ? ReadSmall(*next_file, kMaxReleaseBytes) : std::nullopt;
  ReleaseFileVerdict verdict = JudgeReleaseFile(*text, *signature, trust, next_signature);
  switch (verdict.refusal) {
    case ReleaseRefusal::kNone:
      if (verdict.by_next_signature) {
        judge.WhilePlaced("bad signature in place (" + verdict.in_place_reason +
                          "); only the one beside it, " + kReleaseNextSignaturePath +
                          ", verifies it, which launchers of earlier versions do not read");
      } else if (const std::string several =
                     SeveralSignaturesProblem(kReleaseSignaturePath, *signature);
                 !several.empty()) {
        judge.Problem(kReleasePath, several);
      }
      break;
    case ReleaseRefusal::kMalformedSignature:
      judge.Problem(kReleaseSignaturePath, verdict.reason);
      break;
    case ReleaseRefusal::kUntrustedSigner:
    case ReleaseRefusal::kBadSignature:
      judge.Listing("bad signature (" + verdict.reason + ")");
      break;
    default:
      judge.Listing(verdict.reason);
      break;
  }
  return verdict;
}

// What the verified release file and its lines say, one judgement per kind
// of line; a new kind of line adds its own below and to kLineJudges.
struct Lines {
  const ReleaseFile& release;
  const std::vector<std::string>& keys;  // the keys the release file teaches
};

// "file" (and "previous-file"): each served as listed.
void JudgeFileLines(Judge& judge, const Lines& lines) {
  for (const ReleaseFileEntry& listed : lines.release.files) {
    judge.AsListed(listed.path, [&](std::int64_t size, const std::string& hex) {
      return lines.release.Accepts(listed.path, size, hex);
    });
  }
}

// "delta": a patch that can name a file, served as listed, from the build
// its source version was published as.
void JudgeDeltaLines(Judge& judge, const Lines& lines) {
  for (const ReleaseDelta& delta : lines.release.deltas) {
    if (!IsSafeVersionText(delta.from) || !IsSafeVersionText(delta.to) ||
        DeltaFileName(delta).size() + 5 > kMaxFileNameBytes) {
      judge.Listing("the patch " + delta.entry + " " + delta.from + " " + delta.to +
                    " cannot name a file; launchers pass it over");
      continue;
    }
    // A patch not served is no fault: a launcher fetches the whole archive.
    if (!judge.Served(DeltaPath(delta), false)) continue;
    judge.AsListed(DeltaPath(delta), [&](std::int64_t size, const std::string& hex) {
      return size == delta.patch_size && hex == delta.patch_hex;
    });
    JudgePatchSource(judge, delta);
  }
}

// The dependency files: a launcher fetches none that a verified release
// file does not list (while one is replaced, the release file in place
// lists it not at all), and verifies the signed ones.
void JudgeDependencyFiles(Judge& judge, const Lines& lines) {
  for (const DependencyFile& dependency : kDependencyFiles) {
    const std::string path = DependencyServerPath(dependency);
    const std::optional<std::string> file = judge.Served(path, false);
    if (!file) continue;
    if (!lines.release.File(path)) {
      judge.WhilePlaced("does not list " + path + "; launchers do not fetch it");
      continue;
    }
    if (dependency.signature_required) judge.Signed(path, *file, lines.keys);
  }
}

// The manifest, pinned by the release file, and "rollout": each line names
// an archive, has a rollout and its archive is signed and holds ENTRY.exe.
void JudgeManifestLines(Judge& judge, const Lines& lines) {
  const std::optional<Judge::Manifest>& manifest = judge.ServedManifest(lines.release);
  if (!judge.Served(kManifestPath, false)) return;
  if (!lines.release.File(kManifestPath)) {
    judge.Listing(std::string("does not list ") + kManifestPath);
  }
  if (!manifest) return;
  for (std::size_t i = 0; i < kEntryCount; ++i) {
    const std::string version = manifest->LineOf(i);
    if (version.empty()) continue;
    const std::string entry = kEntryNames[i];
    const std::string archive = ArchivePath(entry, version);
    if (!IsSafeVersionText(version) ||
        UpdateArchiveName(entry, version).size() + 5 > kMaxFileNameBytes) {
      judge.Problem(kManifestPath,
                    entry + " \"" + version + "\" cannot name an archive; launchers pass it over");
      continue;
    }
    if (!lines.release.Rollout(entry, version)) {
      judge.Listing("no rollout for " + entry + " " + version);
    }
    const std::optional<std::string> file = judge.Served(archive, true);
    if (!file || !judge.Signed(archive, *file, lines.keys)) continue;
    try {
      if (!HoldsEntryExecutable(*file, entry)) {
        judge.Problem(archive, "holds no " + entry + ".exe at its top");
      }
    } catch (const std::exception& error) {
      judge.Problem(archive, error.what());
    }
  }
}

// "revert": one whose version the manifest does not name takes no shop
// back. While a publication is placed the previous manifest is served for a
// moment; the revert is the new manifest's.
void JudgeRevertLines(Judge& judge, const Lines& lines) {
  const std::optional<Judge::Manifest>& manifest = judge.ServedManifest(lines.release);
  if (!manifest || !manifest->current) return;
  for (const ReleaseRevert& revert : lines.release.reverts) {
    if (manifest->LineOf(EntryIndexOf(revert.entry)) != revert.version) {
      judge.Listing("revert " + revert.entry + " " + revert.version +
                    " does not name the manifest's line; launchers ignore it");
    }
  }
}

constexpr void (*kLineJudges[])(Judge&, const Lines&) = {
    JudgeFileLines, JudgeDeltaLines, JudgeDependencyFiles, JudgeManifestLines, JudgeRevertLines,
};

}  // namespace

std::optional<std::string> ServedFolder::FileAt(const std::string& relative_path) const {
  const std::string file = JoinPath(folder_, PlatformForm(relative_path));
  return FileExists(file) ? std::optional<std::string>(file) : std::nullopt;
}

PublicationVerdict JudgePublication(const PublicationSource& source, const ReleaseTrust& trust) {
  PublicationVerdict verdict;
  Judge judge(source, verdict);
  // What every launcher asks for, whatever the release file says.
  judge.Served(kManifestPath, true);
  for (const DependencyFile& dependency : kDependencyFiles) {
    judge.Served(DependencyServerPath(dependency), true);
  }
  verdict.release = JudgeRelease(judge, trust);
  if (!verdict.release || !verdict.release->Accepted()) return verdict;
  const Lines lines{verdict.release->release, verdict.release->keys};
  for (const auto& judge_lines : kLineJudges) judge_lines(judge, lines);
  return verdict;
}

}  // namespace tarnpro
