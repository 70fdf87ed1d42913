// The files of an update server folder, as the launcher asks for them. The
// folder is the one served as "/downloads/"; paths below are relative to it.
#pragma once

#include <array>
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

// "tarnpro/" + entry + "_" + version text + ".zip".
std::string ArchivePath(const std::string& entry, const std::string& version_text);

// The part of a "/" separated path after its last "/".
std::string BaseName(const std::string& path);

// Why a version text cannot name an archive (it goes into a file name and,
// unescaped, into a URL), or "" when it can: only letters, digits, ".", "-"
// and "_", no "..", not empty, not ending in ".".
std::string VersionTextProblem(const std::string& version_text);

// The first four lines of a manifest's bytes, "" for lines it lacks.
std::array<std::string, 4> ManifestEntries(const std::string& manifest_bytes);

// The manifest for these lines: four lines in table order, each ended by CR LF.
std::string ManifestText(const std::array<std::string, 4>& lines);

// server folder + "/" + relative path, in the platform's form.
std::string ServerFile(const std::string& server_folder, const std::string& relative_path);

}  // namespace tarnpro::publish
