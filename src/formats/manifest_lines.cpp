/*
 * Splits a manifest into lines in one pass, stopping at Ctrl-Z but keeping an unfinished last
 * line.
 */
#include "formats/manifest_lines.h"

namespace tarnpro {

std::vector<std::string> ManifestLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool line_open = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1a') break;
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      line_open = false;
      // Skips the LF of a CR LF pair, which would otherwise add an empty line.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    line += c;
    line_open = true;
  }
  if (line_open) lines.push_back(line);
  return lines;
}

}  // namespace tarnpro
