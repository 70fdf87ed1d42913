// The publisher's side of the update folder's layout (release/update_layout.h
// holds the paths launchers ask for). The folder is the one served as
// "/downloads/"; paths below are relative to it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "release/update_layout.h"

namespace tarnpro::publish {

// The place in table order of an entry named on the command line. Raises
// UsageError naming the four entries when it is none of them.
std::size_t EntryIndex(const std::string& entry);

// The version texts of the entry's archives in the server folder's tarnpro/
// ("ENTRY_VERSION.zip"), in no particular order.
std::vector<std::string> ArchivedVersions(const std::string& server_folder,
                                          const std::string& entry);

// Why a version text cannot name an archive (it goes into a file name and,
// unescaped, into a URL), or "" when it can: only letters, digits, ".", "-"
// and "_", no "..", not empty, not ending in ".".
std::string VersionTextProblem(const std::string& version_text);

// A manifest's lines, one per entry in table order.
using ManifestEntryLines = std::array<std::string, kEntryCount>;

// The first lines of a manifest's bytes, one per entry, "" for lines it
// lacks.
ManifestEntryLines ManifestEntries(const std::string& manifest_bytes);

// The manifest for these lines, in table order, each ended by CR LF.
std::string ManifestText(const ManifestEntryLines& lines);

// The file of the server folder at the relative path (written with "/"),
// in the platform's form.
std::string ServerFile(const std::string& server_folder, const std::string& relative_path);

}  // namespace tarnpro::publish
