/*
 * Dispatches one command line: the first argument picks a command from a fixed table, and the rest
 * is parsed against the options that command declares and handed to its run function. Results and
 * help go to context.out, complaints to context.err. The exit code is 2 for wrong usage, 1 for an
 * exception while running, and otherwise what the command returns.
 */
#include "publish.h"

#include <algorithm>
#include <array>
#include <exception>

#include "base/error.h"

namespace tarnpro::publish {

namespace {

// The order here is the order of the help. The size is written out: raised without a new entry, it
// would leave a null pointer that the loops below dereference.
const std::array<const Command*, 14> kCommands = {
    &kKeygenCommand,  &kSignCommand,   &kVerifyCommand,  &kVersionCommand,
    &kReleaseCommand, &kDepsCommand,   &kRolloutCommand, &kHaltCommand,
    &kRevertCommand,  &kRotateCommand, &kRetireCommand, &kRepairCommand,
    &kStatusCommand,  &kReportCommand};

void ProgramHelp(std::ostream& out) {
  out << "Usage: tarnpro-publish COMMAND [OPTIONS]\n"
         "Prepares the update server's files for the TarnPro launcher.\n\n";
  for (const Command* command : kCommands) {
    // Pads names to a column of 10: "release" has 7 characters and gets 3 blanks. A name may not
    // be longer than 10, because the unsigned subtraction would wrap.
    out << "  " << command->name << std::string(10 - std::string(command->name).size(), ' ')
        << command->summary << "\n";
  }
  out << "\nRun tarnpro-publish COMMAND --help for a command's options.\n";
}

// The message on one line: line ends become blanks.
std::string OneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

}  // namespace

int RunPublish(const std::vector<std::string>& args, const Context& context) {
  if (args.empty()) {
    context.err << "tarnpro-publish: no command given (see tarnpro-publish --help)\n";
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    ProgramHelp(context.out);
    return 0;
  }
  const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const Command* c) { return args[0] == c->name; });
  if (found == kCommands.end()) {
    context.err << "tarnpro-publish: unknown command \"" << OneLine(args[0])
                << "\" (see tarnpro-publish --help)\n";
    return 2;
  }
  const Command& command = **found;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Looked for before parsing, so the help appears even when required options are missing.
  if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
    context.out << command.help;
    return 0;
  }
  try {
    return command.run(ParseOptions(rest, command.value_options, command.flag_options), context);
  } catch (const UsageError& e) {
    context.err << "tarnpro-publish " << command.name << ": " << OneLine(e.what())
                << " (see tarnpro-publish " << command.name << " --help)\n";
    return 2;
  } catch (const std::exception& e) {
    context.err << "tarnpro-publish " << command.name << ": " << OneLine(e.what()) << "\n";
    return 1;
  }
}

}  // namespace tarnpro::publish
