/*
 * Resolves each file of a publication to a local path, passes that view to JudgePublication and
 * reduces the verdict to one message.
 */
#include "publication_check.h"

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "file_output.h"
#include "server_layout.h"

namespace tarnpro::publish {

std::string PublicationFiles::LocalPath(const std::string& relative) const {
  // A mapped path wins even when no file exists there: FileAt then gives nullopt, without falling
  // back to a copy in the server folder.
  const auto found = local.find(relative);
  return found != local.end() ? found->second : ServerFile(server, relative);
}

std::optional<std::string> PublicationFiles::FileAt(const std::string& relative_path) const {
  std::string path = LocalPath(relative_path);
  return FileExists(path) ? std::optional<std::string>(std::move(path)) : std::nullopt;
}

ReleaseFile ReadPublishedRelease(const PublicationFiles& files) {
  const std::string path = files.LocalPath(kReleasePath);
  if (!FileExists(path)) throw Error(std::string(kReleasePath) + " is missing");
  return ParseRelease(ReadWholeFile(path));
}

std::string FirstProblem(const PublicationFiles& files, const std::vector<std::string>& trusted,
                         Moment moment) {
  const PublicationVerdict verdict = JudgePublication(files, {.keys = trusted});
  if (!verdict.problems.empty()) return verdict.problems.front();
  // Reached only with no outright problems. With one while_placed entry, kAtRest returns that
  // entry and kBeingPlaced returns "".
  if (moment == Moment::kAtRest && !verdict.while_placed.empty()) {
    return verdict.while_placed.front();
  }
  return "";
}

}  // namespace tarnpro::publish
