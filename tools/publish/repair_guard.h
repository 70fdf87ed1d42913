// What repair would undo: the decisions of a release file signed after the
// last good publication, which repair publishes again.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/release_file.h"

namespace tarnpro::publish {

// One line for each decision of the served release file that publishing the
// last good one again would undo: a version the served file halts that the
// good one offers again, a revert it drops, a dependency file it puts back.
// Empty when the served release file is no later decision: missing,
// unreadable, not above the good serial, or not signed by a key the good
// publication trusts (then no publisher made it). good_files holds the
// bytes of the last good publication's in-place files by path.
std::vector<std::string> LaterDecisionsUndone(const ReleaseFile& good,
                                              const std::map<std::string, std::string>& good_files,
                                              const std::optional<std::string>& served_release,
                                              const std::optional<std::string>& served_signature);

}  // namespace tarnpro::publish
