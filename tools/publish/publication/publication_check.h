// The publishing tool's view of a publication as launchers judge it
// (release/publication_verdict.h): the check every publishing command runs
// on what is published before it builds on it, and on what it staged before
// it makes it visible.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "formats/release_file.h"
#include "release/publication_verdict.h"

namespace tarnpro::publish {

// Where each file of a publication lies on this computer, by its path below
// the server folder ("tarnpro/versao.txt" -> a local UTF-8 path). A path
// not in the map is read from the server folder.
class PublicationFiles final : public PublicationSource {
 public:
  PublicationFiles(std::string server_folder, std::map<std::string, std::string> local_files)
      : server(std::move(server_folder)), local(std::move(local_files)) {}

  std::string server;
  std::map<std::string, std::string> local;

  // The local path of a file of the publication, whether or not it exists.
  std::string LocalPath(const std::string& relative) const;
  std::optional<std::string> FileAt(const std::string& relative_path) const override;
};

// The release file of the publication, read as the launcher reads it.
// Raises Error when it is missing or cannot be read.
ReleaseFile ReadPublishedRelease(const PublicationFiles& files);

// Whether the publication judged is the one placed whole, or one part way
// placed: then what only a publication being placed leaves is no problem.
enum class Moment { kAtRest, kBeingPlaced };

// The first thing a launcher that trusts the keys (base64 lines) refuses in
// the publication, or "" when it takes all of it.
std::string FirstProblem(const PublicationFiles& files, const std::vector<std::string>& trusted,
                         Moment moment = Moment::kAtRest);

}  // namespace tarnpro::publish
