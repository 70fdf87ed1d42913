#include "base/text_lines.h"

#include "base/ascii_text.h"

namespace tarnpro {

std::vector<std::string_view> NonBlankTrimmedLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimBlanks(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace tarnpro
