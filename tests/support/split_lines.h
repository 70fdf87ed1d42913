// Texts the tests read back (logs, key and signature files) cut into lines.
#pragma once

#include <string>
#include <vector>

namespace tarnpro::test_support {

// The pieces of text between the endings, without them; a final ending adds
// no empty piece, and "" has none.
std::vector<std::string> SplitLines(const std::string& text, const std::string& ending);

}  // namespace tarnpro::test_support
