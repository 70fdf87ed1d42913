/*
 * Joins paths with "/" to a folder named by an environment variable, read anew at each call,
 * without checking that the result exists. It also picks the key line out of a minisign public key
 * text.
 */
#include "test_paths.h"

#include <cstdlib>

namespace tarnpro::test_support {

namespace {

std::string Below(const char* variable, const std::string& relative) {
  const char* dir = std::getenv(variable);
  return std::string(dir != nullptr ? dir : ".") + "/" + relative;
}

}  // namespace

std::string BuildTreePath(const std::string& relative) {
  return Below("TARNPRO_BINARY_DIR", relative);
}

std::string SourceTreePath(const std::string& relative) {
  return Below("TARNPRO_SOURCE_DIR", relative);
}

std::string FixtureProgram(const std::string& relative) {
  return BuildTreePath("fixtures/" + relative);
}

std::string HelperProgram(const std::string& name) {
#if defined(_WIN32)
  return BuildTreePath("tests/helpers/" + name + ".exe");
#else
  return BuildTreePath("tests/helpers/" + name);
#endif
}

std::string PublicKeyLine(const std::string& pub_file_text) {
  // Skips the comment line. Without a line break, npos + 1 wraps to 0 and the text's first line is
  // returned; a "\r" before the break is left out.
  const auto start = pub_file_text.find('\n') + 1;
  return pub_file_text.substr(start, pub_file_text.find_first_of("\r\n", start) - start);
}

}  // namespace tarnpro::test_support
