// "Did you mean": the known name nearest to a mistyped one.
#pragma once

#include <string>
#include <vector>

namespace tarnpro::publish {

// The candidate closest to text by edits of one character (case counts as
// half an edit), when it is close enough to be what was meant (a third of
// its length, at least one edit); "" otherwise.
std::string NearestName(const std::string& text, const std::vector<std::string>& candidates);

// " (did you mean NAME?)" for the nearest candidate, "" when none is near.
std::string DidYouMean(const std::string& text, const std::vector<std::string>& candidates);

}  // namespace tarnpro::publish
