#include "publication.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "base/atomic_replace.h"
#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "dry_run.h"
#include "file_output.h"
#include "progress.h"
#include "publication_check.h"
#include "release/trusted_keys.h"
#include "release_record.h"
#include "server_layout.h"
#include "signature/crypto.h"
#include "signature/signature.h"
#include "unmeant_folder.h"

namespace tarnpro::publish {

namespace {

namespace fs = std::filesystem;

// A plan of the second form ends with an "end" line, so that a cut one is
// known; the first form (written by earlier versions of the tool) has none.
constexpr const char* kPlanFirstLine = "TarnPro publication 2";
constexpr const char* kPlanFirstLineWithoutEnd = "TarnPro publication 1";
// How long a command waits for another one to end.
constexpr int kLockWaitMs = 120000;

// The files a publication changes in place, in the order a launcher may
// fetch them: the dependency files, the manifest, the release file.
std::vector<std::string> InPlacePaths() {
  std::vector<std::string> paths;
  for (const DependencyFile& dependency : kDependencyFiles) {
    paths.push_back(DependencyServerPath(dependency));
    if (dependency.signature_required)
      paths.push_back(DependencyServerPath(dependency) + kSignatureSuffix);
  }
  paths.push_back(kManifestPath);
  paths.push_back(kReleasePath);
  paths.push_back(kReleaseSignaturePath);
  paths.push_back(kReleaseNextSignaturePath);
  return paths;
}

// The files whose bytes a launcher checks against the release file.
bool IsListedData(const std::string& path) {
  if (path == kManifestPath) return true;
  return std::any_of(kDependencyFiles.begin(), kDependencyFiles.end(),
                     [&](const DependencyFile& d) { return path == DependencyServerPath(d); });
}

bool IsSignature(const std::string& path) { return path.ends_with(kSignatureSuffix); }

bool IsReleasePair(const std::string& path) {
  return path == kReleasePath || path == kReleaseSignaturePath || path == kReleaseNextSignaturePath;
}

std::optional<std::string> ReadIfPresent(const std::string& file) {
  if (!FileExists(file)) return std::nullopt;
  return ReadWholeFile(file);
}

std::string HexOf(std::string_view text) { return HexText(text); }

void RemoveFolder(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(PathFromUtf8(folder), ec);
  if (ec) throw Error("Cannot remove \"" + folder + "\": " + ec.message());
}

void RenameFolder(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(PathFromUtf8(from), PathFromUtf8(to), ec);
  if (ec) throw Error("Cannot rename \"" + from + "\" to \"" + to + "\": " + ec.message());
}

struct Plan {
  std::string command;
  // Step files the plan itself carries (signatures): written to steps/ once
  // the plan is recorded.
  std::map<std::size_t, std::string> bytes;
  std::vector<std::pair<std::size_t, std::string>> steps;   // file number, path
  std::vector<std::pair<std::size_t, std::string>> finals;  // file number, path
};

// The largest step number a plan may name: far more files than a folder
// holds, far fewer than a damaged number reads as.
constexpr std::size_t kMaxPlanSteps = 1000000;

// Why a path read from a plan could reach outside the server folder or into
// the staging area, or "" when it names a file of the folder: "/"-separated,
// relative, no empty, "." or ".." segment, nothing a system reads as a drive,
// a stream or another separator.
std::string PlanPathProblem(const std::string& path) {
  if (path.empty()) return "an empty path";
  if (path.front() == '/') return "the absolute path \"" + path + "\"";
  const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) >= ' ' && c != '\\' && c != ':' && c != 127;
  });
  if (!plain) return "the path \"" + path + "\" with a drive, a stream or a backslash";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    // Windows drops a segment's trailing dots and blanks (".. " is "..").
    if (segment.empty() || segment.back() == '.' || segment.back() == ' ') {
      return "the path \"" + path + "\" outside the server folder";
    }
    std::string folded = segment;
    std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (start == 0 && folded == kStagingFolderName) {
      return "the path \"" + path + "\" into the staging area";
    }
    start = end + 1;
  }
  return "";
}

std::optional<std::size_t> PlanNumber(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
      value > kMaxPlanSteps) {
    return std::nullopt;
  }
  return value;
}

// A plan the tool cannot follow: says which file, what is wrong with it and
// what the publisher does about it.
[[noreturn]] void RefuseDamagedPlan(const std::string& folder, const std::string& file,
                                    const std::string& what) {
  const bool decided_next = LocalFileName(folder) == "next";
  throw Error("The publication plan " + file + " is damaged (" + what + "); " +
              (decided_next
                   ? "no command can complete that publication: delete the folder " + folder +
                         ", run tarnpro-publish verify on the server folder and, where it finds a "
                         "problem, tarnpro-publish repair"
                   : "it cannot be published again: delete the folder " + folder +
                         " (repair then has no last good publication) and run the command again"));
}

Plan ReadPlan(const std::string& folder) {
  const std::string file = JoinPath(folder, "plan.txt");
  const std::string text = ReadWholeFile(file);
  Plan plan;
  std::size_t start = 0;
  std::size_t line_number = 0;
  bool end_required = false;
  bool ended = false;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto damaged = [&](const std::string& what) {
      RefuseDamagedPlan(folder, file, "line " + std::to_string(line_number) + ": " + what);
    };
    if (line_number == 1) {
      end_required = line == kPlanFirstLine;
      if (!end_required && line != kPlanFirstLineWithoutEnd) {
        damaged("not \"" + std::string(kPlanFirstLine) + "\"");
      }
      continue;
    }
    if (ended) damaged("a line after the end");
    if (line == "end") {
      ended = true;
      continue;
    }
    const std::size_t blank = line.find(' ');
    const std::string kind = line.substr(0, blank);
    if (kind == "command" && blank != std::string::npos) {
      const auto command = BytesOfHex(line.substr(blank + 1));
      if (!command) damaged("the command is not hex");
      plan.command = *command;
      continue;
    }
    const std::size_t second = blank == std::string::npos ? blank : line.find(' ', blank + 1);
    if ((kind != "step" && kind != "final" && kind != "bytes") || second == std::string::npos) {
      damaged("neither a step nor a final file");
    }
    const auto number = PlanNumber(std::string_view(line).substr(blank + 1, second - blank - 1));
    if (!number) damaged("no step number");
    if (kind == "bytes") {
      const auto bytes = BytesOfHex(line.substr(second + 1));
      if (!bytes) damaged("the bytes of step " + std::to_string(*number) + " are not hex");
      plan.bytes[*number] = *bytes;
      continue;
    }
    const std::string path = line.substr(second + 1);
    if (const std::string problem = PlanPathProblem(path); !problem.empty()) damaged(problem);
    if (!plan.bytes.contains(*number) &&
        !FileExists(JoinPath(JoinPath(folder, "steps"), std::to_string(*number)))) {
      damaged("the file of step " + std::to_string(*number) + " is missing");
    }
    (kind == "step" ? plan.steps : plan.finals).emplace_back(*number, path);
  }
  if (line_number == 0) RefuseDamagedPlan(folder, file, "it is empty");
  if (end_required && !ended) RefuseDamagedPlan(folder, file, "it is cut short");
  return plan;
}

std::string StepFile(const std::string& folder, std::size_t number) {
  return JoinPath(JoinPath(folder, "steps"), std::to_string(number));
}

// The final bytes of each file a recorded publication changes in place.
std::map<std::string, std::string> FinalFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  const Plan plan = ReadPlan(folder);
  for (const auto& [number, path] : plan.finals) {
    const auto carried = plan.bytes.find(number);
    files[path] =
        carried != plan.bytes.end() ? carried->second : ReadWholeFile(StepFile(folder, number));
  }
  return files;
}

}  // namespace

// A private folder outside the served one for the signatures of a
// publication not yet decided, removed with its files.
class SignatureCheckFolder {
 public:
  SignatureCheckFolder() {
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    if (ec) throw Error("No folder for temporary files: " + ec.message());
    std::random_device random;
    for (int attempt = 0; attempt < 16 && folder_.empty(); ++attempt) {
      const fs::path candidate =
          temporary / ("tarnpro-publish-" + std::to_string(random()) + std::to_string(random()));
      if (fs::create_directory(candidate, ec) && !ec) folder_ = Utf8FromPath(candidate);
    }
    if (folder_.empty())
      throw Error("Cannot create a temporary folder in " + Utf8FromPath(temporary));
  }
  ~SignatureCheckFolder() {
    std::error_code ec;
    fs::remove_all(PathFromUtf8(folder_), ec);
  }
  SignatureCheckFolder(const SignatureCheckFolder&) = delete;
  SignatureCheckFolder& operator=(const SignatureCheckFolder&) = delete;

  std::string File(const std::string& name) const { return JoinPath(folder_, name); }

 private:
  std::string folder_;
};

Publication::Publication(const Setup& setup, std::ostream& out) : setup_(setup), out_(out) {
  if (!FolderExists(setup_.server)) throw Error("Server folder not found: " + setup_.server);
  created_staging_ = !FolderExists(Staging(""));
  // No staging area: no command of this tool has published here, so nothing
  // waits to be completed. Checked before the first byte is written.
  if (created_staging_) RefuseUnmeantFolder(setup_.server, kStagingFolderName);
  {
    const ProgressStep waiting("Waiting for another tarnpro-publish command to end (" +
                               Staging("lock") + ")");
    lock_ = std::make_unique<ServerLock>(Staging("lock"), kLockWaitMs);
  }
  Recover();
  const ProgressStep checking("Checking what " + setup_.server + " publishes");
  LoadBase();
}

Publication::~Publication() {
  if (committed_ || completed_again_) return;
  try {
    if (FolderExists(Staging("next"))) RemoveFolder(Staging("next"));
    if (!created_staging_) return;
    lock_->RemoveOnRelease();
    lock_.reset();
    std::error_code ec;
    fs::remove(PathFromUtf8(Staging("")), ec);  // only when empty: another command may be in it
  } catch (...) {
    // The next command removes what is left.
  }
}

std::string Publication::Staging(const std::string& name) const {
  const std::string folder = ServerFile(setup_.server, kStagingFolderName);
  return name.empty() ? folder : JoinPath(folder, name);
}

void Publication::Recover() {
  const std::string next = Staging("next");
  if (FileExists(JoinPath(next, "plan.txt"))) {
    const Plan plan = ReadPlan(next);
    if (DryRunning()) {
      throw Error(
          "A publication an earlier command decided is not placed whole: run any command "
          "without --dry-run to complete it first");
    }
    completed_again_ = plan.command == setup_.command;
    out_ << "Completing the publication that an earlier command left part way\n";
    RollForward();
  } else if (FolderExists(next)) {
    RemoveFolder(next);  // staged, never decided
  }
  // good.old stands while a placed publication becomes the last good one.
  const std::string old = Staging("good.old");
  if (FolderExists(old)) {
    if (FileExists(JoinPath(Staging("good"), "plan.txt"))) {
      completed_again_ = completed_again_ || ReadPlan(Staging("good")).command == setup_.command;
      RemoveFolder(old);
    } else {
      RemoveFolder(Staging("good"));
      RenameFolder(old, Staging("good"));
    }
  }
}

void Publication::RollForward() {
  const std::string next = Staging("next");
  const Plan plan = ReadPlan(next);
  const std::string done_file = JoinPath(next, "done");
  std::size_t done = 0;
  if (FileExists(done_file)) {
    const auto number = PlanNumber(ReadWholeFile(done_file));
    if (!number || *number > plan.steps.size()) {
      RefuseDamagedPlan(next, JoinPath(next, "plan.txt"),
                        "its count of placed steps, " + done_file + ", is not one");
    }
    done = *number;
  }
  // The publication is decided: the signatures it carries become step files.
  for (const auto& [number, bytes] : plan.bytes) {
    if (FileExists(StepFile(next, number))) continue;
    PlaceFile(StepFile(next, number), bytes);
    FileStep();
  }
  std::vector<std::string> targets;
  for (const auto& step : plan.steps) targets.push_back(ServerFile(setup_.server, step.second));
  RemoveLeftoverTemporaryFiles(targets);
  for (std::size_t i = done; i < plan.steps.size(); ++i) {
    const std::string& target = targets[i];
    MakeFolder(Utf8FromPath(PathFromUtf8(target).parent_path()));
    const std::string staged = StepFile(next, plan.steps[i].first);
    DateAfterServed(staged, target);
    CopyFileAtomically(staged, target);
    FileStep();
    WriteFileAtomically(done_file, std::to_string(i + 1));
    FileStep();
  }
  // The placed publication becomes the last good one. good.old stands
  // meanwhile (empty before the first), so that a command stopped here is
  // known as done when run again.
  const std::string good = Staging("good");
  const std::string old = Staging("good.old");
  if (!FolderExists(old)) {
    if (FolderExists(good)) {
      RenameFolder(good, old);
    } else {
      MakeFolder(old);
    }
  }
  RenameFolder(next, good);
  RemoveFolder(old);
}

void Publication::PutBackPlaced(const std::string& good, PublicationFiles& view) {
  // The last bytes each step of the last good publication gave a file that
  // is not changed in place: archives, patches, signatures.
  std::map<std::string, std::size_t> placed;
  const std::vector<std::string> in_place = InPlacePaths();
  for (const auto& [number, path] : ReadPlan(good).steps) {
    if (std::find(in_place.begin(), in_place.end(), path) == in_place.end()) {
      placed[path] = number;
    }
  }
  for (const auto& [path, number] : placed) {
    const std::string kept = StepFile(good, number);
    view.local[path] = kept;
    const std::string served = ServerFile(setup_.server, path);
    if (FileExists(served) && FileSizeOf(served) == FileSizeOf(kept) &&
        Blake2b512OfFile(served) == Blake2b512OfFile(kept)) {
      continue;
    }
    out_ << "Putting back " << path << " as the last good publication placed it\n";
    if (IsSignature(path)) {
      staged_[path] = {ReadWholeFile(kept), ""};
    } else {
      const std::string copy = NewStagedFile();
      CopyFileAtomically(kept, copy);
      StageFile(path, copy);
    }
    put_back_.insert(path);
  }
}

Moment MomentOf(const std::string& server) {
  return FileExists(JoinPath(JoinPath(ServerFile(server, kStagingFolderName), "next"), "plan.txt"))
             ? Moment::kBeingPlaced
             : Moment::kAtRest;
}

std::string WayBack(const std::string& server) {
  const std::string staging = ServerFile(server, kStagingFolderName);
  if (MomentOf(server) == Moment::kBeingPlaced) {
    return "a publication is being placed (or its command was stopped): run any publishing "
           "command on the folder to complete it, then verify again";
  }
  return FileExists(JoinPath(JoinPath(staging, "good"), "plan.txt"))
             ? "run tarnpro-publish repair -s SECRET_KEY --server " + server +
                   " to publish the last good publication again"
             : "no last good publication is kept in " + staging +
                   ": put back the folder's last good files, or publish to a new folder";
}

void Publication::RefuseUnverified(const std::string& reason) const {
  throw Error("the published " + std::string(kReleasePath) +
              " does not verify as a launcher would (" + reason + "); " + WayBack(setup_.server));
}

void Publication::LoadBase() {
  for (const std::string& path : InPlacePaths()) {
    if (auto bytes = ReadIfPresent(ServerFile(setup_.server, path))) served_[path] = *bytes;
  }
  const std::string good = Staging("good");
  const bool kept = FileExists(JoinPath(good, "plan.txt"));
  std::optional<ReleaseFile> good_release;
  if (kept) {
    const auto files = FinalFiles(good);
    if (const auto found = files.find(kReleasePath); found != files.end()) {
      good_release = ParseRelease(found->second);
    }
  }
  if (setup_.from_last_good) {
    if (!good_release) {
      throw Error("No last good publication is kept in " + Staging("") +
                  ": put back the folder's last good files, or publish to a new folder");
    }
    base_ = FinalFiles(good);
    PublicationFiles view{setup_.server, {}};
    const Plan plan = ReadPlan(good);
    for (const auto& [number, path] : plan.finals) view.local[path] = StepFile(good, number);
    PutBackPlaced(good, view);
    if (const std::string refusal = FirstProblem(view, KeysToTrust(*good_release));
        !refusal.empty()) {
      throw Error("The last good publication kept in " + Staging("") + " does not verify either (" +
                  refusal + ")");
    }
    published_ = good_release;
    serial_floor_ = good_release->serial;
    if (const auto served = served_.find(kReleasePath); served != served_.end()) {
      try {
        serial_floor_ = std::max(serial_floor_, ParseRelease(served->second).serial);
      } catch (const Error&) {
        // Unreadable: no launcher stored its serial.
      }
    }
    return;
  }
  base_ = served_;
  const auto served = served_.find(kReleasePath);
  if (served == served_.end()) return;  // a folder's first release file
  ReleaseFile release;
  try {
    release = ParseRelease(served->second);
  } catch (const Error& e) {
    RefuseUnverified(e.what());
  }
  const std::vector<std::string> trusted = KeysToTrust(good_release.value_or(release));
  if (const std::string refusal = FirstProblem({setup_.server, {}}, trusted); !refusal.empty()) {
    RefuseUnverified(refusal);
  }
  published_ = release;
  serial_floor_ = release.serial;
}

std::string Publication::Channel() const {
  return published_ ? published_->channel : std::string(kDefaultReleaseChannel);
}

void Publication::RequireChannel(const std::string& channel) const {
  if (!published_ || published_->channel == channel) return;
  throw Error(setup_.server + " publishes the channel \"" + published_->channel + "\", not \"" +
              channel + "\": one channel per folder (staging needs a folder of its own)");
}

std::string Publication::ChannelToSign(const std::string& option) const {
  if (!published_ && option.empty()) {
    throw Error(setup_.server +
                " has no release file yet: name the channel its first one publishes with "
                "--channel NAME (producao for the shops, another name such as homologacao for "
                "a staging folder); the commands that follow keep it");
  }
  const std::string channel = option.empty() ? Channel() : ChannelName(option);
  RequireChannel(channel);
  return channel;
}

std::optional<std::string> Publication::Current(const std::string& path) const {
  if (const auto found = base_.find(path); found != base_.end()) return found->second;
  const std::vector<std::string> in_place = InPlacePaths();
  if (std::find(in_place.begin(), in_place.end(), path) != in_place.end()) return std::nullopt;
  return ReadIfPresent(ServerFile(setup_.server, path));
}

std::optional<std::string> Publication::Served(const std::string& path) const {
  const auto found = served_.find(path);
  return found == served_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::optional<std::string> Publication::CurrentFile(const std::string& path) const {
  const std::vector<std::string> in_place = InPlacePaths();
  if (std::find(in_place.begin(), in_place.end(), path) != in_place.end()) return std::nullopt;
  std::string file = ServerFile(setup_.server, path);
  return FileExists(file) ? std::optional<std::string>(std::move(file)) : std::nullopt;
}

void Publication::Stage(const std::string& path, std::string bytes) {
  staged_[path] = {std::move(bytes), ""};
}

std::string Publication::NewStagedFile() {
  const std::string folder = JoinPath(Staging("next"), "new");
  MakeFolder(folder);
  return JoinPath(folder, std::to_string(new_files_++));
}

void Publication::StageFile(const std::string& path, const std::string& file,
                            std::string digest_hex) {
  if (!digest_hex.empty()) digests_[file] = std::move(digest_hex);
  staged_[path] = {"", file};
}

std::int64_t Publication::SizeOf(const Content& content) const {
  if (content.file.empty()) return static_cast<std::int64_t>(content.bytes.size());
  const auto size = FileSizeOf(content.file);
  if (!size) throw Error("Cannot read \"" + content.file + "\"");
  return *size;
}

std::string Publication::DigestOf(const Content& content) const {
  if (content.file.empty()) return DigestHex(content.bytes);
  auto found = digests_.find(content.file);
  if (found == digests_.end()) {
    found = digests_.emplace(content.file, DigestHexOfFile(content.file)).first;
  }
  return found->second;
}

bool Publication::Same(const std::optional<Content>& a, const Content& b) const {
  if (!a) return false;
  if (a->file.empty() && b.file.empty()) return a->bytes == b.bytes;
  if (!a->file.empty() && a->file == b.file) return true;
  return SizeOf(*a) == SizeOf(b) && DigestOf(*a) == DigestOf(b);
}

Publication::FinalView Publication::FinalBytes() const {
  FinalView final;
  for (const auto& [path, bytes] : base_) final[path] = {bytes, ""};
  for (const auto& [path, staged] : staged_) final[path] = {staged.bytes, staged.file};
  return final;
}

Publication::FinalView Publication::WithArchivesAndPatches(FinalView final) const {
  const auto add = [&](const std::string& path) {
    if (final.contains(path)) return;
    if (auto file = CurrentFile(path)) final[path] = {{}, std::move(*file)};
  };
  if (const auto manifest = final.find(kManifestPath); manifest != final.end()) {
    const ManifestEntryLines lines = ManifestEntries(std::string(manifest->second.bytes));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A line that cannot name an archive is refused by the check later.
      if (!lines[i].empty() && VersionTextProblem(lines[i]).empty()) {
        add(ArchivePath(kEntryNames[i], lines[i]));
      }
    }
  }
  if (published_) {
    for (const ReleaseDelta& delta : published_->deltas) {
      if (VersionTextProblem(delta.from).empty() && VersionTextProblem(delta.to).empty()) {
        add(DeltaPath(delta));
      }
    }
  }
  return final;
}

std::vector<Publication::Step> Publication::PlanSteps(
    const std::string& release_text, const std::string& release_signature, bool transition,
    const std::string& transition_text, const std::string& transition_signature) const {
  // Archives and patches are compared by size and digest, never read whole.
  const auto served = [&](const std::string& path) -> std::optional<Content> {
    if (const auto found = served_.find(path); found != served_.end()) {
      return Content{found->second, ""};
    }
    if (IsListedData(path) || IsReleasePair(path)) return std::nullopt;
    if (auto file = CurrentFile(path)) return Content{{}, std::move(*file)};
    return std::nullopt;
  };
  const FinalView final = FinalBytes();
  // A served listed file that changes; its signature is replaced right
  // after it, while the release file in place lists neither (a signature
  // file holds one signature only).
  const auto replaced = [&](const std::string& path) {
    const auto found = final.find(path);
    const auto before = served(path);
    return found != final.end() && before && !Same(before, found->second);
  };

  std::vector<Step> steps;
  // Files no launcher asks for yet (new archives and their signatures, new
  // patches, the signatures of new dependency files), and the new
  // signatures of files that keep their bytes (one rename each: the release
  // file in place trusts the key that made them).
  for (const auto& [path, content] : final) {
    if (IsReleasePair(path) || IsListedData(path)) continue;
    const auto before = served(path);
    // A dependency file's new signature follows the file below.
    const std::string signed_file = IsSignature(path) ? path.substr(0, path.size() - 8) : "";
    if (before && IsListedData(signed_file) && replaced(signed_file)) continue;
    // A put-back file is damaged as served: no launcher takes it as it is.
    if (!before || ((IsSignature(path) || put_back_.contains(path)) && !Same(before, content))) {
      steps.push_back({path, content});
    }
  }
  const bool had_release = served(kReleasePath).has_value();
  const auto place_release = [&](std::string_view text, std::string_view signature) {
    const Content text_content{text, ""};
    const Content signature_content{signature, ""};
    if (had_release) {
      // The text's signature waits beside the one in place until the text
      // is: at every instant one of the two holds for the text served.
      steps.push_back({kReleaseNextSignaturePath, signature_content});
      steps.push_back({kReleasePath, text_content});
      steps.push_back({kReleaseSignaturePath, signature_content});
    } else {
      // No release file yet: its signatures alone are read as none.
      steps.push_back({kReleaseSignaturePath, signature_content});
      steps.push_back({kReleaseNextSignaturePath, signature_content});
      steps.push_back({kReleasePath, text_content});
    }
  };
  if (transition) {
    place_release(transition_text, transition_signature);
    steps.back().ends_transition = true;
  }
  // The files the release file lists, each followed by its signature, the
  // manifest last.
  std::vector<std::string> data;
  for (const DependencyFile& dependency : kDependencyFiles)
    data.push_back(DependencyServerPath(dependency));
  data.push_back(kManifestPath);
  for (const std::string& path : data) {
    const auto found = final.find(path);
    if (found == final.end() || Same(served(path), found->second)) continue;
    steps.push_back({path, found->second});
    const std::string signature = path + kSignatureSuffix;
    const auto signature_content = final.find(signature);
    if (replaced(path) && signature_content != final.end() && served(signature) &&
        !Same(served(signature), signature_content->second)) {
      steps.push_back({signature, signature_content->second});
    }
  }
  place_release(release_text, release_signature);
  return steps;
}

Publication::Signed Publication::SignReleases(
    const SecretKey& key, std::int64_t now, const std::string& channel,
    const std::function<void(ReleaseFile&)>& change) const {
  FinalView final = FinalBytes();
  const std::string signer = PublicKeyLine(key);
  const auto served = [&](const std::string& path) -> std::optional<std::string> {
    const auto found = served_.find(path);
    return found == served_.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  // A launcher that fetches the release file while the listed files are
  // being replaced must take the old ones too: a release file that lists
  // both comes first.
  std::vector<std::string> changed_data;
  for (const auto& [path, content] : final) {
    if (IsListedData(path) && served(path) != content.bytes) changed_data.push_back(path);
  }
  const bool transition_needed =
      published_ && !setup_.from_last_good && served(kReleasePath) && !changed_data.empty();
  const std::int64_t serial = std::max(serial_floor_ + 1, now);
  Signed signed_texts;
  const std::optional<std::string> manifest_bytes =
      final.count(kManifestPath) ? std::optional<std::string>(final[kManifestPath].bytes)
                                 : std::nullopt;
  {
    const FinalView listed = WithArchivesAndPatches(final);
    const ServedAfter after{manifest_bytes,
                            [&](const std::string& path) { return listed.contains(path); },
                            [&](const std::string& path) {
                              const Content& content = listed.at(path);
                              return ReleaseFileEntry{path, SizeOf(content), DigestOf(content)};
                            }};
    signed_texts.release = NextRelease(published_, signer, serial + (transition_needed ? 1 : 0),
                                       now, channel, after, change);
  }
  const ReleaseFile& release = signed_texts.release;
  const std::string manifest = manifest_bytes.value_or("");
  signed_texts.text = CheckedReleaseText(release, manifest);
  if (transition_needed) {
    std::optional<ReleaseFile>& transition = signed_texts.transition;
    transition = release;
    transition->serial = serial;
    for (const std::string& path : changed_data) {
      const auto before = served(path);
      if (path != kManifestPath) {
        // A dependency file is replaced with its signature while this
        // release file lists it not at all: no launcher fetches it then.
        std::erase_if(transition->files,
                      [&](const ReleaseFileEntry& listed) { return listed.path == path; });
      } else if (before) {
        transition->previous_files.push_back(
            {path, static_cast<std::int64_t>(before->size()), DigestHex(*before)});
      }
    }
    const std::string served_manifest = served(kManifestPath).value_or("");
    const auto lines = ManifestEntries(served_manifest);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const ReleaseRollout* before = published_->Rollout(kEntryNames[i], lines[i]);
      if (!lines[i].empty() && before && !transition->Rollout(kEntryNames[i], lines[i])) {
        transition->rollouts.push_back(*before);
      }
    }
    CheckedReleaseText(*transition, served_manifest);
    signed_texts.transition_text = CheckedReleaseText(*transition, manifest);
    signed_texts.transition_signature =
        SignBytes(key, signed_texts.transition_text, kReleaseName, now);
  }
  signed_texts.signature = SignBytes(key, signed_texts.text, kReleaseName, now);
  return signed_texts;
}

Publication::StagedPlan Publication::StageSteps(const std::vector<Step>& steps, bool transition,
                                                const SignatureCheckFolder& signatures) const {
  const std::string next = Staging("next");
  MakeFolder(JoinPath(next, "steps"));
  StagedPlan staged{std::string(kPlanFirstLine) + "\r\ncommand " + HexOf(setup_.command) + "\r\n",
                    {setup_.server, {}},
                    {setup_.server, {}}};
  const std::string new_files = JoinPath(next, "new");
  std::size_t number = 0;
  const auto stage = [&](const std::string& path, const Content& content) {
    const std::string name = std::to_string(number);
    if (IsSignature(path)) {
      const std::string bytes =
          content.file.empty() ? std::string(content.bytes) : ReadWholeFile(content.file);
      staged.plan += "bytes " + name + " " + HexOf(bytes) + "\r\n";
      PlaceFile(signatures.File(name), bytes);
      return signatures.File(name);
    }
    const std::string step_file = StepFile(next, number);
    if (content.file.empty()) {
      PlaceFile(step_file, content.bytes);
    } else if (FolderPart(content.file) == new_files) {
      ReplaceFileAtomically(content.file, step_file);  // written for this step: moved
    } else {
      CopyFileAtomically(content.file, step_file);
    }
    FileStep();
    return step_file;
  };
  bool transition_placed = false;
  for (const Step& step : steps) {
    const std::string local = stage(step.path, step.content);
    staged.plan += "step " + std::to_string(number) + " " + step.path + "\r\n";
    if (transition && !transition_placed) staged.transition_view.local[step.path] = local;
    transition_placed = transition_placed || step.ends_transition;
    staged.final_view.local[step.path] = local;
    ++number;
  }
  const std::vector<std::string> in_place = InPlacePaths();
  for (const auto& [path, content] : FinalBytes()) {
    if (std::find(in_place.begin(), in_place.end(), path) == in_place.end()) continue;
    stage(path, content);
    staged.plan += "final " + std::to_string(number) + " " + path + "\r\n";
    ++number;
  }
  return staged;
}

void Publication::CheckStaged(const StagedPlan& staged, bool transition,
                              const std::vector<std::string>& trusted) const {
  const ProgressStep checking("Checking the new publication as a launcher would");
  if (const std::string refusal = FirstProblem(staged.final_view, trusted); !refusal.empty()) {
    throw Error("the new publication would not verify as a launcher would: " + refusal);
  }
  if (transition) {
    if (const std::string refusal =
            FirstProblem(staged.transition_view, trusted, Moment::kBeingPlaced);
        !refusal.empty()) {
      throw Error("the publication would not verify while it is placed: " + refusal);
    }
  }
}

void Publication::RequireTargets(const std::vector<Step>& steps) const {
  for (const Step& step : steps) {
    const std::string target = ServerFile(setup_.server, step.path);
    if (FolderExists(target))
      throw Error("Cannot write \"" + target + "\": a folder is in the way");
    if (!DryRunning()) MakeFolder(Utf8FromPath(PathFromUtf8(target).parent_path()));
  }
}

void Publication::RecordPlan(std::string plan) {
  plan += "end\r\n";
  // Every file written to new/ is a step by now: the folder does not go on
  // to good/.
  if (FolderExists(JoinPath(Staging("next"), "new")))
    RemoveFolder(JoinPath(Staging("next"), "new"));
  PlaceFile(JoinPath(Staging("next"), "plan.txt"), plan);
  FileStep();
  committed_ = true;
  try {
    const ProgressStep placing("Placing the publication in " + setup_.server);
    RollForward();
  } catch (const Error& e) {
    throw Error(std::string(e.what()) +
                "; the publication is decided: run the command again to complete it");
  }
}

ReleaseFile Publication::Commit(const SecretKey& key, std::int64_t now, const std::string& channel,
                                const std::function<void(ReleaseFile&)>& change) {
  const Signed signed_texts = SignReleases(key, now, channel, change);
  const bool transition = signed_texts.transition.has_value();
  Stage(kReleasePath, signed_texts.text);
  Stage(kReleaseSignaturePath, signed_texts.signature);
  Stage(kReleaseNextSignaturePath, signed_texts.signature);
  const std::vector<Step> steps =
      PlanSteps(signed_texts.text, signed_texts.signature, transition, signed_texts.transition_text,
                signed_texts.transition_signature);
  // Staged on the server's own file system, then checked there. Until the
  // plan is recorded no signature lies in the served folder, so that an
  // undecided publication is never one a launcher could be given: the
  // signatures are checked from a folder of their own and travel in the
  // plan.
  const SignatureCheckFolder signatures;
  StagedPlan staged = StageSteps(steps, transition, signatures);
  CheckStaged(staged, transition,
              published_ ? KeysToTrust(*published_) : std::vector<std::string>{PublicKeyLine(key)});
  // Every target can take its file: a folder in the way stops the command
  // here, before anything is decided.
  RequireTargets(steps);
  if (DryRunning()) {
    out_ << "Dry run: the publication checks as a launcher would take it; it would place\n";
    for (const Step& step : steps) {
      out_ << "  " << step.path << " (" << SizeOf(step.content) << " bytes)\n";
    }
    return signed_texts.release;  // the destructor drops what was staged
  }
  RecordPlan(std::move(staged.plan));
  return signed_texts.release;
}

std::optional<ReleaseFile> LastGoodRelease(const std::string& server) {
  const std::string good = JoinPath(ServerFile(server, kStagingFolderName), "good");
  if (!FileExists(JoinPath(good, "plan.txt"))) return std::nullopt;
  const auto files = FinalFiles(good);
  const auto found = files.find(kReleasePath);
  if (found == files.end()) return std::nullopt;
  return ParseRelease(found->second);
}

}  // namespace tarnpro::publish
