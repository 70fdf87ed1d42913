// version: the version text the launcher reads from an executable.
#include <vector>

#include "base/error.h"
#include "commands.h"
#include "formats/pe_version_reader.h"
#include "json_text.h"

namespace tarnpro::publish {

namespace {

// A file that cannot be read does not stop the others; it only turns the final exit code into 1.
int RunVersion(const ParsedOptions& options, const Context& context) {
  if (options.operands.empty()) throw UsageError("Name at least one executable");
  const bool several = options.operands.size() > 1;
  const bool json = options.Has("--json");
  int failures = 0;
  std::vector<std::string> versions;  // with --json
  for (const std::string& file : options.operands) {
    try {
      const std::string text = ReadVersionText(file);
      if (json) {
        versions.push_back(JsonObject(
            {{"file", JsonString(file)}, {"version", JsonString(text)}, {"problem", "null"}}));
      } else {
        context.out << (several ? file + ": " : "") << text << "\n";
      }
    } catch (const Error& e) {
      // With --json the failure goes into the array, so a reader gets one entry per operand in the
      // order given. Without it, the message goes to the error stream and the output holds
      // versions only.
      if (json) {
        versions.push_back(JsonObject(
            {{"file", JsonString(file)}, {"version", "null"}, {"problem", JsonString(e.what())}}));
      } else {
        context.err << file << ": " << e.what() << "\n";
      }
      ++failures;
    }
  }
  if (json) context.out << JsonArray(versions) << "\n";
  return failures == 0 ? 0 : 1;
}

}  // namespace

// The first list is empty because no option here takes a value.
const Command kVersionCommand = {
    "version",
    "print executables' version texts as the launcher reads them",
    "Usage: tarnpro-publish version FILE...\n"
    "Prints the FileVersion text of each executable's version resource, read the\n"
    "way the launcher reads it (prefixed by the file's name when there are several).\n"
    "  --json  an array of {file, version, problem}, one per FILE\n",
    {},
    {"--json"},
    RunVersion};

}  // namespace tarnpro::publish
