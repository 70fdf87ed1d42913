#include "split_lines.h"

namespace tarnpro::test_support {

std::vector<std::string> SplitLines(const std::string& text, const std::string& ending) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(ending, start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + ending.size();
  }
  return lines;
}

}  // namespace tarnpro::test_support
