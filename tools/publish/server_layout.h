// The files of an update server folder, as the launcher asks for them. The
// folder is the one served as "/downloads/"; paths below are relative to it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace tarnpro::publish {

// The suite's executables in system table order, which is also the order of
// the manifest's lines.
inline constexpr std::array<const char*, 4> kEntryNames = {"TarnProSis", "TarnPDV", "TarnPro",
                                                           "QuovaBackUp"};

inline constexpr const char* kManifestPath = "tarnpro/versao.txt";
inline constexpr const char* kReleasePath = "tarnpro/release.txt";
inline constexpr const char* kReleaseSignaturePath = "tarnpro/release.txt.minisig";
inline constexpr const char* kReleaseNextSignaturePath = "tarnpro/release.txt.next.minisig";

// The place in table order of an entry named on the command line. Raises
// UsageError naming the four entries when it is none of them.
std::size_t EntryIndex(const std::string& entry);

// The version texts of the entry's archives in the server folder's tarnpro/
// ("ENTRY_VERSION.zip"), in no particular order.
std::vector<std::string> ArchivedVersions(const std::string& server_folder,
                                          const std::string& entry);

struct DependencyFile {
  const char* path;  // below the server folder
  bool signed_file;  // the launcher verifies it
};

// The five dependency files in the order the launcher fetches them.
inline constexpr std::array<DependencyFile, 5> kDependencyFiles = {{
    {"firebird/win64/gbak.exe", true},
    {"firebird/win64/gfix.exe", true},
    {"firebird/win64/fbclient.dll", true},
    {"sqlite/win64/sqlite3.dll", true},
    {"sqlite/win64/sqlite3.def", false},
}};

// True when the archive file holds ENTRY.exe at its top, as the launcher
// installs it. Raises Error when it cannot be read as a ZIP archive.
bool HoldsEntryExecutable(const std::string& archive_file, const std::string& entry);

// "tarnpro/" + entry + "_" + version text + ".zip".
std::string ArchivePath(const std::string& entry, const std::string& version_text);

// Why a version text cannot name an archive (it goes into a file name and,
// unescaped, into a URL), or "" when it can: only letters, digits, ".", "-"
// and "_", no "..", not empty, not ending in ".".
std::string VersionTextProblem(const std::string& version_text);

// The first four lines of a manifest's bytes, "" for lines it lacks.
std::array<std::string, 4> ManifestEntries(const std::string& manifest_bytes);

// The manifest for these lines: four lines in table order, each ended by CR LF.
std::string ManifestText(const std::array<std::string, 4>& lines);

// The file of the server folder at the relative path (written with "/"),
// in the platform's form.
std::string ServerFile(const std::string& server_folder, const std::string& relative_path);

}  // namespace tarnpro::publish
