/*
 * Makes binary patches that lead from older published versions of an entry to a new build.
 * PrepareDeltas lists the entry's archives in the server folder, keeps the newest few, unpacks
 * each into a temporary folder to get the old executable, and then makes a patch or takes the one
 * already published. The patches are returned with their release file lines, and the caller stages
 * them.
 */
#include "release_deltas.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <random>
#include <system_error>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "delta_maker.h"
#include "file_output.h"
#include "formats/version_numbers.h"
#include "formats/zip_reader.h"
#include "options.h"
#include "progress.h"
#include "server_layout.h"
#include "signature/crypto.h"

namespace tarnpro::publish {

namespace {

namespace fs = std::filesystem;

// DeltaCount also quotes this limit in its error message.
constexpr int kMaxDeltaCount = 20;

std::string DigestHex(std::string_view bytes) {
  Blake2b hash(64);
  hash.Update(bytes);
  return HexText(hash.Final());
}

// The text is kept beside the number because the archive's name is built from it, and because it
// decides the order when two numbers are equal.
struct OldVersion {
  std::string text;
  int number = 0;
};

// The versions of the entry older than the new build whose archives are in
// the server folder, newest first.
std::vector<OldVersion> PublishedOlderVersions(const std::string& server, const NewBuild& build) {
  // The underscore separates entries that begin alike: "TarnPro" alone would also match TarnProSis
  // archives.
  const std::string prefix = build.entry + "_";
  const int new_number = VersionNumber(build.version_text);
  std::vector<OldVersion> versions;
  // With an error code a missing folder gives an empty list instead of an exception, and a failure
  // during the scan ends it with the versions found so far.
  std::error_code ec;
  for (fs::directory_iterator it(PathFromUtf8(ServerFile(server, "tarnpro")), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = Utf8FromPath(it->path().filename());
    if (!name.starts_with(prefix) || !name.ends_with(".zip")) continue;
    // The 4 is the length of ".zip": "TarnPro_1.2.zip" has 15 characters, and 15 - 8 - 4 leaves
    // the 3 of "1.2". The prefix ends in "_" and the suffix starts with ".", so they cannot
    // overlap and the subtraction cannot wrap.
    const std::string text = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (!VersionTextProblem(text).empty()) continue;
    try {
      const int number = VersionNumber(text);
      // The older side goes first. After --force the folder may hold versions above the build;
      // they fail this test and get no patch.
      if (IsNewerRelease(text, number, build.version_text, new_number)) {
        versions.push_back({text, number});
      }
    } catch (const Error&) {
      // A name whose version cannot be compared is not one of ours.
    }
  }
  // Higher numbers come first, and equal numbers are ordered by their texts. PrepareDeltas cuts
  // the list from the end, so this order makes it drop the oldest.
  std::sort(versions.begin(), versions.end(), [](const OldVersion& a, const OldVersion& b) {
    return a.number != b.number ? a.number > b.number
                                : IsNewerRelease(b.text, b.number, a.text, a.number);
  });
  return versions;
}

// The entry's executable as the archive installs it; empty when the archive
// holds none.
std::string ExecutableInArchive(const std::string& archive, const std::string& entry) {
  std::random_device random;
  const fs::path folder =
      fs::temp_directory_path() / ("tarnpro-publish-" + std::to_string(random()));
  // Set up before the folder is created, so the folder is removed even when the extraction throws.
  // The error code keeps the destructor from throwing during that unwinding.
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{folder};
  fs::create_directories(folder);
  ExtractZip(archive, Utf8FromPath(folder));
  const std::string exe = Utf8FromPath(folder / (entry + ".exe"));
  // The bytes are read into the result before cleanup is destroyed and the file disappears.
  return FileExists(exe) ? ReadInputFile(exe) : std::string();
}

}  // namespace

int DeltaCount(const std::string& text) {
  if (text.empty()) return 3;
  int count = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // from_chars stops at the first character that does not fit, so the end test turns away "3x". A
  // minus sign is accepted for an int, hence the test for negative counts.
  if (error != std::errc() || end != text.data() + text.size() || count < 0 ||
      count > kMaxDeltaCount) {
    throw UsageError("--deltas takes a whole number from 0 to " + std::to_string(kMaxDeltaCount) +
                     ", not \"" + text + "\"");
  }
  return count;
}

std::vector<PreparedDelta> PrepareDeltas(const std::string& server, const NewBuild& build,
                                         int count, std::ostream& out) {
  std::vector<PreparedDelta> deltas;
  if (count == 0) return deltas;
  std::vector<OldVersion> older = PublishedOlderVersions(server, build);
  if (older.size() > static_cast<std::size_t>(count)) older.resize(static_cast<std::size_t>(count));
  const std::string target_hex = DigestHex(build.exe);
  for (const OldVersion& old : older) {
    const std::string label = build.entry + " " + old.text + " -> " + build.version_text;
    const ProgressStep making("Making and checking the patch " + label);
    const std::string source =
        ExecutableInArchive(ServerFile(server, ArchivePath(build.entry, old.text)), build.entry);
    if (source.empty()) {
      out << label << ": no patch, the old archive holds no " << build.entry << ".exe\n";
      continue;
    }
    PreparedDelta delta;
    // The 0 and the empty text hold the place of the patch's size and digest, which are filled in
    // once its bytes are known. DeltaPath is called before that.
    delta.line = {build.entry,
                  old.text,
                  build.version_text,
                  0,
                  "",
                  static_cast<std::int64_t>(source.size()),
                  DigestHex(source),
                  static_cast<std::int64_t>(build.exe.size()),
                  target_hex};
    delta.path = DeltaPath(delta.line);
    const std::string file = ServerFile(server, delta.path);
    if (FileExists(file)) {
      // Published bytes stay: a shop may hold a part of them.
      delta.bytes = ReadInputFile(file);
      delta.published = true;
      try {
        CheckDeltaGives(source, delta.bytes, build.exe);
      } catch (const Error& e) {
        throw Error(file + " is already published and does not give this build (" + e.what() +
                    "); a published patch is never replaced");
      }
    } else {
      delta.bytes = MakeDelta(source, build.exe);
      // A new patch that fails here throws out of PrepareDeltas; it is not just left out.
      CheckDeltaGives(source, delta.bytes, build.exe);
    }
    delta.line.patch_size = static_cast<std::int64_t>(delta.bytes.size());
    delta.line.patch_hex = DigestHex(delta.bytes);
    // For an archive of 1000 bytes a patch of 499 is kept (998) and one of 500 is dropped (1000).
    // A published patch is exempt, whatever its size.
    if (!delta.published && delta.line.patch_size * 2 >= build.archive_bytes) {
      out << label << ": no patch, " << delta.line.patch_size
          << " bytes is not below half of the archive's " << build.archive_bytes << "\n";
      continue;
    }
    // The percentage is rounded down: 249 of 1000 bytes shows 24. The lower bound of 1 avoids a
    // division by zero.
    out << label << ": " << delta.path << " " << delta.line.patch_size << " bytes ("
        << delta.line.patch_size * 100 / std::max<std::int64_t>(build.archive_bytes, 1)
        << " % of the archive)\n";
    deltas.push_back(std::move(delta));
  }
  return deltas;
}

}  // namespace tarnpro::publish
