// Where the tests find what the build made and what the source tree holds:
// ctest gives every test TARNPRO_BINARY_DIR and TARNPRO_SOURCE_DIR.
#pragma once

#include <string>

namespace tarnpro::test_support {

// TARNPRO_BINARY_DIR + "/" + relative ("." when the variable is not set).
std::string BuildTreePath(const std::string& relative);

// TARNPRO_SOURCE_DIR + "/" + relative ("." when the variable is not set).
std::string SourceTreePath(const std::string& relative);

// A fixture program of the build, e.g. "old/TarnPro.exe".
std::string FixtureProgram(const std::string& relative);

// A helper program the tests start, e.g. "tarnpro_process_helper", as the
// build of tests/helpers made it.
std::string HelperProgram(const std::string& name);

// The base64 key line of a minisign .pub file's text, as the settings hold it.
std::string PublicKeyLine(const std::string& pub_file_text);

}  // namespace tarnpro::test_support
