#include "release_deltas.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "delta_maker.h"
#include "exe_delta_maker.h"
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

constexpr int kMaxDeltaCount = 20;

struct OldVersion {
  std::string text;
  int number = 0;
};

// The versions of the entry older than the new build whose archives are in
// the server folder, newest first.
std::vector<OldVersion> PublishedOlderVersions(const std::string& server, const NewBuild& build) {
  const int new_number = VersionNumber(build.version_text);
  std::vector<OldVersion> versions;
  std::error_code ec;
  for (fs::directory_iterator it(PathFromUtf8(ServerFile(server, kRemoteUpdateFolder)), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::optional<std::string> version =
        ArchiveVersionInName(Utf8FromPath(it->path().filename()), build.entry);
    if (!version || !VersionTextProblem(*version).empty()) continue;
    const std::string& text = *version;
    try {
      const int number = VersionNumber(text);
      if (IsNewerRelease(text, number, build.version_text, new_number)) {
        versions.push_back({text, number});
      }
    } catch (const Error&) {
      // A name whose version cannot be compared is not one of ours.
    }
  }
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
  return FileExists(exe) ? ReadWholeFile(exe) : std::string();
}

// The patch of the line's format from source to the new build, or nullopt
// (with a line on out) when there is none worth publishing: not below half
// the archive, nor below plain_size where that is not 0. A patch already
// published under the name is kept as it is when it gives the new build.
std::optional<PreparedDelta> Prepare(const std::string& server, const NewBuild& build,
                                     const std::string& exe, const std::string& source,
                                     const ReleaseDelta& line, std::int64_t plain_size,
                                     const std::function<std::string()>& new_file,
                                     std::ostream& out) {
  const std::string label = build.entry + " " + line.from + " -> " + build.version_text +
                            (line.format == 2 ? " (executable-aware)" : "");
  const auto check = [&](std::string_view bytes) {
    if (line.format == 2) {
      CheckExeDeltaGives(source, bytes, exe);
    } else {
      CheckDeltaGives(source, bytes, exe);
    }
  };
  PreparedDelta delta;
  delta.line = line;
  delta.path = DeltaPath(delta.line);
  const std::string file = ServerFile(server, delta.path);
  std::string bytes;
  if (FileExists(file)) {
    // Published bytes stay: a shop may hold a part of them.
    bytes = ReadWholeFile(file);
    delta.published = true;
    try {
      check(bytes);
    } catch (const Error& e) {
      throw Error(file + " is already published and does not give this build (" + e.what() +
                  "); a published patch is never replaced");
    }
  } else if (line.format == 2) {
    std::string why;
    std::optional<std::string> made = MakeExeDelta(source, exe, why);
    if (!made) {
      out << label << ": no patch, " << why << "\n";
      return std::nullopt;
    }
    bytes = std::move(*made);
    check(bytes);
  } else {
    bytes = MakeDelta(source, exe);
    check(bytes);
  }
  delta.line.patch_size = static_cast<std::int64_t>(bytes.size());
  delta.line.patch_hex = DigestHex(bytes);
  if (!delta.published && delta.line.patch_size * 2 >= build.archive_bytes) {
    out << label << ": no patch, " << delta.line.patch_size
        << " bytes is not below half of the archive's " << build.archive_bytes << "\n";
    return std::nullopt;
  }
  if (!delta.published && plain_size > 0 && delta.line.patch_size >= plain_size) {
    out << label << ": no patch, " << delta.line.patch_size
        << " bytes is not below the plain patch's " << plain_size << "\n";
    return std::nullopt;
  }
  out << label << ": " << delta.path << " " << delta.line.patch_size << " bytes ("
      << delta.line.patch_size * 100 / std::max<std::int64_t>(build.archive_bytes, 1)
      << " % of the archive)\n";
  if (delta.published) {
    delta.file = file;
  } else {
    delta.file = new_file();
    PlaceFile(delta.file, bytes);
    FileStep();
  }
  return delta;
}

}  // namespace

int DeltaCount(const std::string& text) {
  if (text.empty()) return 3;
  int count = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count < 0 ||
      count > kMaxDeltaCount) {
    throw UsageError("--deltas takes a whole number from 0 to " + std::to_string(kMaxDeltaCount) +
                     ", not \"" + text + "\"");
  }
  return count;
}

std::vector<PreparedDelta> PrepareDeltas(const std::string& server, const NewBuild& build,
                                         int count, const std::function<std::string()>& new_file,
                                         std::ostream& out) {
  std::vector<PreparedDelta> deltas;
  if (count == 0) return deltas;
  std::vector<OldVersion> older = PublishedOlderVersions(server, build);
  if (older.size() > static_cast<std::size_t>(count)) older.resize(static_cast<std::size_t>(count));
  if (older.empty()) return deltas;
  // The patch maker holds the new executable beside each old one.
  const std::string exe = ExecutableInArchive(build.archive_file, build.entry);
  if (exe.empty()) throw Error(build.archive_file + " holds no " + build.entry + ".exe");
  const std::string target_hex = DigestHex(exe);
  for (const OldVersion& old : older) {
    const std::string label = build.entry + " " + old.text + " -> " + build.version_text;
    const std::string archive = ArchivePath(build.entry, old.text);
    const ProgressStep making("Making and checking the patch " + label);
    std::string source;
    try {
      source = ExecutableInArchive(ServerFile(server, archive), build.entry);
    } catch (const Error& e) {
      // A damaged old archive costs its patch, not the release.
      out << label << ": no patch, " << archive << " cannot be unpacked (" << e.what()
          << "): put back its published bytes from a backup, or delete it and its .minisig"
             " (it serves only patches from "
          << old.text << " and a revert to it)\n";
      continue;
    }
    if (source.empty()) {
      out << label << ": no patch, the old archive holds no " << build.entry << ".exe\n";
      continue;
    }
    const ReleaseDelta line{build.entry,
                            old.text,
                            build.version_text,
                            0,
                            "",
                            static_cast<std::int64_t>(source.size()),
                            DigestHex(source),
                            static_cast<std::int64_t>(exe.size()),
                            target_hex};
    std::optional<PreparedDelta> plain =
        Prepare(server, build, exe, source, line, 0, new_file, out);
    if (!plain) continue;
    // Launchers that read both take the executable-aware one; those that
    // read only the first format take the plain one beside it.
    ReleaseDelta exe_line = line;
    exe_line.format = 2;
    std::optional<PreparedDelta> exe_aware =
        Prepare(server, build, exe, source, exe_line, plain->line.patch_size, new_file, out);
    deltas.push_back(std::move(*plain));
    if (exe_aware) deltas.push_back(std::move(*exe_aware));
  }
  return deltas;
}

}  // namespace tarnpro::publish
