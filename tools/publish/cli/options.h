// The options of one command: "-x VALUE" options, flags and operands.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarnpro::publish {

// A command line the command cannot take; the program then points to --help.
class UsageError : public Error {
 public:
  using Error::Error;
};

struct ParsedOptions {
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  std::vector<std::string> operands;

  bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
  // The value of an option; raises UsageError when it was not given.
  const std::string& Required(const std::string& option) const;
  // The value of an option, "" when it was not given.
  std::string Optional(const std::string& option) const;
};

// The command line in one text (command name, options, operands), to tell
// the same command run again.
std::string CommandLineText(const std::string& command, const ParsedOptions& options);

// Sorts the arguments into options with values, flags and operands. "--"
// ends the options. Raises UsageError for an unknown option, a missing
// value or an option given twice.
ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::set<std::string>& value_options,
                           const std::set<std::string>& flag_options);

}  // namespace tarnpro::publish
