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
// refused by a launcher that trusts what the good publication trusts (then
// no publisher made it), or not above the good serial. good_files holds the
// bytes of the last good publication's in-place files by path; the served
// texts are the release file and its signatures, in place and beside it.
std::vector<std::string> LaterDecisionsUndone(
    const ReleaseFile& good, const std::map<std::string, std::string>& good_files,
    const std::optional<std::string>& served_release,
    const std::optional<std::string>& served_signature,
    const std::optional<std::string>& served_next_signature);

}  // namespace tarnpro::publish
