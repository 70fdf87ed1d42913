// What a launcher makes of a whole publication: the one judgement that
// `verify`, the publishing tool's check before it places or builds on a
// folder, and the table of broken folders share with the launcher's rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "release/release_verdict.h"

namespace tarnpro {

// The bytes a publication serves, by path below "/downloads/".
class PublicationSource {
 public:
  virtual ~PublicationSource() = default;
  // The local file (UTF-8 path) holding what is served at the relative path;
  // nullopt when nothing is served there.
  virtual std::optional<std::string> FileAt(const std::string& relative_path) const = 0;
};

// A folder served as "/downloads/".
class ServedFolder final : public PublicationSource {
 public:
  explicit ServedFolder(std::string folder) : folder_(std::move(folder)) {}
  std::optional<std::string> FileAt(const std::string& relative_path) const override;

 private:
  std::string folder_;
};

struct PublicationVerdict {
  // The release file's verdict; absent when it or its signature is not served.
  std::optional<ReleaseFileVerdict> release;
  // What a launcher refuses, each naming the file and the fault: a file it
  // fetches that is not as listed or not signed by a key it then trusts, a
  // served file it does not fetch because it is not listed, a line it
  // passes over (a revert naming another version, a patch that cannot name
  // a file). Empty when a launcher takes everything the folder serves.
  std::vector<std::string> problems;
  // What a launcher asks for and the folder does not serve (an archive the
  // manifest names, a listed file). A launcher installs nothing in its
  // place; a folder being placed may lack some for a moment.
  std::vector<std::string> missing;
  // What a launcher passes over that only a publication being placed may
  // leave, for a moment: a served dependency file the release file does not
  // list (it is being replaced with its signature; launchers leave it
  // alone), a release file that only the signature beside the one in place
  // verifies (launchers of earlier versions read the one in place only).
  // Left so at rest, each is a problem too.
  std::vector<std::string> while_placed;

  bool Accepted() const { return problems.empty(); }
};

// Judges the publication for an installation that trusts as given (the
// release file first, with the signature beside it when the one in place
// does not hold, then everything it lists by the keys it teaches), and for
// launchers of earlier versions, which read one signature per file.
// Reads each listed file once, as a stream. Never raises: a file that cannot
// be read is a problem naming it.
PublicationVerdict JudgePublication(const PublicationSource& source, const ReleaseTrust& trust);

}  // namespace tarnpro
