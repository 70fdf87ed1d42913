// tarnpro-publish: keys, signatures and the update server's files.
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace tarnpro::publish {

// Runs the program with its arguments (without the program name). Errors
// become one line "tarnpro-publish: MESSAGE" on context.err. Returns the exit
// code: 0 done, 1 failed, 2 wrong command line.
int RunPublish(const std::vector<std::string>& args, const Context& context);

}  // namespace tarnpro::publish
