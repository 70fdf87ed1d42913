// What a launcher makes of a publication: the check every publishing command
// runs on what is published before it builds on it, and on what it staged
// before it makes it visible.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "formats/release_file.h"

namespace tarnpro::publish {

// Where each file of a publication lies on this computer, by its path below
// the server folder ("tarnpro/versao.txt" -> a local UTF-8 path). A path
// not in the map is read from the server folder.
struct PublicationFiles {
  std::string server;
  std::map<std::string, std::string> local;

  // The local path of a file of the publication.
  std::string LocalPath(const std::string& relative) const;
};

// The release file of the publication, read as the launcher reads it.
// Raises Error when it is missing or cannot be read.
ReleaseFile ReadPublishedRelease(const PublicationFiles& files);

// Why a launcher that trusts the keys (base64 lines) would refuse the
// publication, or "" when it takes it: the release file reads, a signature
// of it by a trusted key holds and it lists that key; the manifest and every
// file it lists are as listed (or as previously listed), every patch it lists
// as listed; each manifest line
// names a version with a rollout and an archive signed under its name by a
// key the release file trusts, holding ENTRY.exe; each listed dependency
// file that the launcher verifies is signed likewise.
std::string LauncherRefusal(const PublicationFiles& files, const std::vector<std::string>& trusted);

// The keys a launcher trusts after it verified the release file: the listed
// and the announced ones.
std::vector<std::string> KeysTrustedAfter(const ReleaseFile& release);

}  // namespace tarnpro::publish
