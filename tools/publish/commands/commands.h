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

extern const Command kKeygenCommand;
extern const Command kSignCommand;
extern const Command kVerifyCommand;
extern const Command kVersionCommand;
extern const Command kReleaseCommand;
extern const Command kDepsCommand;
extern const Command kRolloutCommand;
extern const Command kHaltCommand;
extern const Command kRotateCommand;
extern const Command kRetireCommand;
extern const Command kRevertCommand;
extern const Command kRepairCommand;
extern const Command kStatusCommand;
extern const Command kReportCommand;

// Writes a new key pair: the secret key (encrypted with a password asked for
// twice unless without_password) readable by its owner only, then the public
// key; prints where. Refuses files that exist unless replace, and one file
// named twice. Returns the key.
SecretKey MakeKeyFiles(const std::string& public_path, const std::string& secret_path,
                       bool without_password, bool replace, const Context& context);

// Reads a secret key file, asking for its password when it is encrypted.
SecretKey LoadSecretKey(const std::string& path, const Context& context);

}  // namespace tarnpro::publish
