/*
 * Splits a command's arguments in one pass against the option names it accepts, and raises
 * UsageError at the first that does not fit. Commands then look up values by the option's full
 * spelling, dashes included.
 */
#include "options.h"

#include "nearest_name.h"

namespace tarnpro::publish {

const std::string& ParsedOptions::Required(const std::string& option) const {
  const auto found = values.find(option);
  if (found == values.end()) throw UsageError("The option " + option + " is required");
  return found->second;
}

std::string ParsedOptions::Optional(const std::string& option) const {
  const auto found = values.find(option);
  return found == values.end() ? "" : found->second;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::set<std::string>& value_options,
                           const std::set<std::string>& flag_options) {
  ParsedOptions parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument are operands, but "-5%" counts as an option unless "--"
    // came before.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (value_options.count(arg) != 0) {
      if (i + 1 >= args.size()) throw UsageError("The option " + arg + " needs a value");
      // The next argument is taken as the value even when it starts with a dash. emplace refuses a
      // name already present, which reveals the repeat.
      if (!parsed.values.emplace(arg, args[++i]).second) {
        throw UsageError("The option " + arg + " is given twice");
      }
    } else if (flag_options.count(arg) != 0) {
      parsed.flags.insert(arg);
    } else {
      std::vector<std::string> known(value_options.begin(), value_options.end());
      known.insert(known.end(), flag_options.begin(), flag_options.end());
      throw UsageError("Unknown option " + arg + DidYouMean(arg, known));
    }
  }
  return parsed;
}

// Options and flags come out sorted, so their order on the command line makes no difference;
// operands keep theirs. The colon keeps an operand after "--" distinct from a flag of the same
// text.
std::string CommandLineText(const std::string& command, const ParsedOptions& options) {
  std::string text = command;
  for (const auto& [option, value] : options.values) text += "\n" + option + "=" + value;
  for (const std::string& flag : options.flags) text += "\n" + flag;
  for (const std::string& operand : options.operands) text += "\n:" + operand;
  return text;
}

}  // namespace tarnpro::publish
