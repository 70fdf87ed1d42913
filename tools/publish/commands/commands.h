// The commands of tarnpro-publish. Each raises Error (or UsageError) with a
// one-line message on failure and leaves no partly written file behind.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "options.h"
#include "signing.h"

namespace tarnpro::publish {

struct Context {
  std::ostream& out;
  std::ostream& err;
  // Asks for a password; confirm asks twice where a person types it.
  // Raises Error when none can be had.
  std::function<std::string(const std::string& prompt, bool confirm)> password;
  // Seconds since 1970 for the signatures' time stamps.
  std::function<std::int64_t()> now;
};

struct Command {
  const char* name;
  const char* summary;  // one line for the program's help
  const char* help;     // the command's --help text
  std::set<std::string> value_options;
  std::set<std::string> flag_options;
  // Returns the exit code.
  int (*run)(const ParsedOptions& options, const Context& context);
};

// The table of commands, one row each: ROW(the command, whether it changes
// the update server folder). The program's help lists them in this order,
// the dispatcher and "did you mean" know these names only, and the ones that
// change the folder take --dry-run. A new command is its file in commands/
// and one row here.
#define TARNPRO_PUBLISH_COMMANDS(ROW)     \
  ROW(kKeygenCommand, kKeepsTheFolder)    \
  ROW(kSignCommand, kKeepsTheFolder)      \
  ROW(kVerifyCommand, kKeepsTheFolder)    \
  ROW(kVersionCommand, kKeepsTheFolder)   \
  ROW(kReleaseCommand, kChangesTheFolder) \
  ROW(kDepsCommand, kChangesTheFolder)    \
  ROW(kRolloutCommand, kChangesTheFolder) \
  ROW(kHaltCommand, kChangesTheFolder)    \
  ROW(kRevertCommand, kChangesTheFolder)  \
  ROW(kRotateCommand, kChangesTheFolder)  \
  ROW(kRetireCommand, kChangesTheFolder)  \
  ROW(kRepairCommand, kChangesTheFolder)  \
  ROW(kStatusCommand, kKeepsTheFolder)    \
  ROW(kReportCommand, kKeepsTheFolder)    \
  ROW(kBackgroundCommand, kChangesTheFolder)

inline constexpr bool kChangesTheFolder = true;
inline constexpr bool kKeepsTheFolder = false;

struct CommandRow {
  const Command* command;
  bool changes_the_folder;
};

// Each command is defined in its file in commands/.
#define TARNPRO_PUBLISH_DECLARE_COMMAND(command, folder) extern const Command command;
TARNPRO_PUBLISH_COMMANDS(TARNPRO_PUBLISH_DECLARE_COMMAND)
#undef TARNPRO_PUBLISH_DECLARE_COMMAND

#define TARNPRO_PUBLISH_COMMAND_ROW(command, folder) CommandRow{&command, folder},
inline constexpr CommandRow kCommands[] = {TARNPRO_PUBLISH_COMMANDS(TARNPRO_PUBLISH_COMMAND_ROW)};
#undef TARNPRO_PUBLISH_COMMAND_ROW

// Writes a new key pair: the secret key (encrypted with a password asked for
// twice unless without_password) readable by its owner only, then the public
// key; prints where. Refuses files that exist unless replace, and one file
// named twice. Returns the key.
SecretKey MakeKeyFiles(const std::string& public_path, const std::string& secret_path,
                       bool without_password, bool replace, const Context& context);

// Reads a secret key file, asking for its password when it is encrypted.
SecretKey LoadSecretKey(const std::string& path, const Context& context);

}  // namespace tarnpro::publish
