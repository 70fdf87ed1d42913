// version: the version text the launcher reads from an executable.
#include "base/error.h"
#include "commands.h"
#include "formats/pe_version_reader.h"

namespace tarnpro::publish {

namespace {

// Handles each file by itself: one that cannot be read is reported on err and the rest still run.
// The exit code is 1 when at least one failed.
int RunVersion(const ParsedOptions& options, const Context& context) {
  if (options.operands.empty()) throw UsageError("Name at least one executable");
  const bool several = options.operands.size() > 1;
  int failures = 0;
  for (const std::string& file : options.operands) {
    try {
      // The text is read before anything is written, so a failing file leaves no half line on out.
      const std::string text = ReadVersionText(file);
      context.out << (several ? file + ": " : "") << text << "\n";
    } catch (const Error& e) {
      context.err << file << ": " << e.what() << "\n";
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

const Command kVersionCommand = {
    "version",
    "print executables' version texts as the launcher reads them",
    "Usage: tarnpro-publish version FILE...\n"
    "Prints the FileVersion text of each executable's version resource, read the\n"
    "way the launcher reads it (prefixed by the file's name when there are several).\n",
    {},
    {},
    RunVersion};

}  // namespace tarnpro::publish
