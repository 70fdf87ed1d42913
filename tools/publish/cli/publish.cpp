/*
 * Turns an argument list into one command run and an exit code. The first argument picks a
 * built-in answer (help, version) or a row of kCommands; the rest is parsed against that command's
 * own option sets plus -q and, for rows that change the folder, --dry-run. These shared options
 * are taken out before the command's function sees them. Exceptions are turned into exit codes
 * here: UsageError gives 2 and any other std::exception gives 1, with the message flattened to one
 * line on context.err.
 */
#include "publish.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>

#include "base/error.h"
#include "dry_run.h"
#include "nearest_name.h"
#include "progress.h"

namespace tarnpro::publish {

namespace {

// The commands that change the update server folder: they take --dry-run.
bool ChangesTheFolder(const Command& command) {
  // Rows are matched by address, not by name, so a Command object that is not in kCommands gives
  // false.
  return std::any_of(std::begin(kCommands), std::end(kCommands), [&](const CommandRow& row) {
    return row.command == &command && row.changes_the_folder;
  });
}

constexpr const char* kExitStatus =
    "Exit status: 0 done, 1 failed (the message says why; the folder is as it\n"
    "was, or a decided publication is left for the next command to complete),\n"
    "2 wrong command line.\n";

void ProgramHelp(std::ostream& out) {
  out << "Usage: tarnpro-publish COMMAND [OPTIONS]\n"
         "       tarnpro-publish --version\n"
         "Prepares the update server's files for the TarnPro launcher.\n\n";
  for (const CommandRow& row : kCommands) {
    const Command* command = row.command;
    // Pads names to a column of 12: "keygen" gets 6 blanks. The count is unsigned, so a command
    // name must not be longer than 12 characters.
    out << "  " << command->name << std::string(12 - std::string(command->name).size(), ' ')
        << command->summary << "\n";
  }
  out << "\nRun tarnpro-publish COMMAND --help for a command's options. Every command\n"
         "takes -q (no progress line; none is drawn either when standard error is not\n"
         "a terminal); the commands that change the folder take --dry-run (stage and\n"
         "check everything, print what would be placed, place nothing).\n"
      << kExitStatus;
}

// The command's help, with the options every command takes.
void CommandHelp(const Command& command, std::ostream& out) {
  out << command.help << "  -q            no progress line\n";
  if (ChangesTheFolder(command)) {
    out << "  --dry-run     stage and check, print what would be placed, place nothing\n";
  }
  const std::string help = command.help;
  // A command whose own help explains its exit status keeps that text instead of the general one.
  if (help.find("Exit status:") == std::string::npos) out << kExitStatus;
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
  if (args[0] == "--version") {
    context.out << "tarnpro-publish " << TARNPRO_PUBLISH_VERSION << "\n";
    return 0;
  }
  const auto found =
      std::find_if(std::begin(kCommands), std::end(kCommands),
                   [&](const CommandRow& row) { return args[0] == row.command->name; });
  if (found == std::end(kCommands)) {
    std::vector<std::string> names;
    for (const CommandRow& row : kCommands) names.push_back(row.command->name);
    context.err << "tarnpro-publish: unknown command \"" << OneLine(args[0]) << "\""
                << DidYouMean(args[0], names) << " (see tarnpro-publish --help)\n";
    return 2;
  }
  const Command& command = *found->command;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Looked for before parsing, so help is given even when required options are missing.
  if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
    CommandHelp(command, context.out);
    return 0;
  }
  try {
    // A copy, because the command's own set is const and must not gain the shared options.
    std::set<std::string> flags = command.flag_options;
    flags.insert("-q");
    if (ChangesTheFolder(command)) flags.insert("--dry-run");
    ParsedOptions options = ParseOptions(rest, command.value_options, flags);
    // Neither tells a command run again from another one.
    const bool dry_run = options.flags.erase("--dry-run") != 0;
    // erase returns how many it removed, so one call both tests and removes the option. It is set
    // on each run, so a quiet command does not silence a later one in the same process.
    QuietProgress(options.flags.erase("-q") != 0);
    // Must outlive command.run; it ends when the try block is left, by return or by exception.
    const DryRunScope scope(dry_run);
    const int code = command.run(options, context);
    if (dry_run && code == 0) context.out << "Dry run: nothing was placed\n";
    return code;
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
