// The update folder as launchers ask for it: the folder served as
// "/downloads/" and every path below it, written with "/". One place for
// the launcher that fetches them and the publishing tool that places them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formats/release_file.h"

namespace tarnpro {

// The suite's executables in system table order, which is also the order of
// the manifest's lines.
inline constexpr std::size_t kEntryCount = 4;
inline constexpr std::array<const char*, kEntryCount> kEntryNames = {"TarnProSis", "TarnPDV",
                                                                     "TarnPro", "QuovaBackUp"};
// The launcher's own entry: never copied over, handed over through the mark.
inline constexpr std::size_t kLauncherEntry = 2;

// The remote update folder: the manifest, the release file, archives, patches.
inline constexpr const char* kRemoteUpdateFolder = "tarnpro/";
inline constexpr const char* kManifestPath = "tarnpro/versao.txt";
inline constexpr const char* kReleasePath = "tarnpro/release.txt";
inline constexpr const char* kReleaseSignaturePath = "tarnpro/release.txt.minisig";
// The signature of the release text being put in place, beside the one in
// place until the text is (kReleaseNextSignatureName).
inline constexpr const char* kReleaseNextSignaturePath = "tarnpro/release.txt.next.minisig";
// A signed file's detached signature lies beside it under its name + this.
inline constexpr const char* kSignatureSuffix = ".minisig";
// The lower-case form of the platform the suite is built for.
inline constexpr const char* kPlatformFolderName = "win64";

struct DependencyFile {
  const char* name;            // local file in the base folder, and the server's
  const char* product_folder;  // server folder, before the platform folder
  bool signature_required;     // programs and libraries; not the definition file
};

// The database client files the suite needs beside it, in the order they are
// tested and fetched.
inline constexpr std::array<DependencyFile, 5> kDependencyFiles = {{
    {"gbak.exe", "firebird/", true},
    {"gfix.exe", "firebird/", true},
    {"fbclient.dll", "firebird/", true},
    {"sqlite3.dll", "sqlite/", true},
    {"sqlite3.def", "sqlite/", false},
}};

// product folder + platform folder name + "/" + file name.
std::string DependencyServerPath(const DependencyFile& file,
                                 const std::string& platform_folder = kPlatformFolderName);

// How an archive's and a patch's file names end (plain and executable-aware
// patch).
inline constexpr std::string_view kArchiveSuffix = ".zip";
inline constexpr std::string_view kPatchSuffix = ".delta";
inline constexpr std::string_view kExePatchSuffix = ".delta2";

// entry name + "_" + version text + ".zip": the archive's name on the server
// and in the versions folder.
std::string UpdateArchiveName(const std::string& entry, const std::string& version_text);
// UpdateArchiveName read back: the version text of the entry's archive of
// that file name; none for any other name (an empty version included).
std::optional<std::string> ArchiveVersionInName(std::string_view file_name, std::string_view entry);
// kRemoteUpdateFolder + UpdateArchiveName.
std::string ArchivePath(const std::string& entry, const std::string& version_text);

// True when the archive file (a local UTF-8 path) holds ENTRY.exe at its
// top, the one file a launcher installs from it. Raises Error when it cannot
// be read as a ZIP archive.
bool HoldsEntryExecutable(const std::string& archive_file, const std::string& entry);

// entry + "_" + from + "_" + to + ".delta" (".delta2" for format 2): the
// patch's file name, on the server and in the versions folder.
std::string DeltaFileName(const ReleaseDelta& delta);
// kRemoteUpdateFolder + DeltaFileName.
std::string DeltaPath(const ReleaseDelta& delta);
// True when the file name ends as DeltaFileName ends it, either format.
bool IsPatchFileName(std::string_view file_name);
// DeltaFileName read back as far as its name tells: the version the entry's
// patch of that file name leads to (after the first "_" past the entry),
// either format; none for any other name.
std::optional<std::string> PatchTargetInName(std::string_view file_name, std::string_view entry);

// The longest name of one file that NTFS (255 UTF-16 units) and the host's
// file systems (255 bytes) both take.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// True when a published version text can be part of a file name and a URL
// without changing what they name: no "/", "\", ":", "..", control
// character, or character that Windows forbids in file names. What a
// launcher takes; the publisher writes a narrower set (VersionTextProblem).
bool IsSafeVersionText(const std::string& text);

// The place of an entry in table order; kEntryCount when it is none of them.
std::size_t EntryIndexOf(const std::string& entry);

}  // namespace tarnpro
