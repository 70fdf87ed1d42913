/*
 * Names the helper program and leaves finding its path to HelperProgram.
 */
#include "child_process.h"
#include "test_paths.h"

namespace tarnpro::test_support {

std::string ProcessHelperPath() { return HelperProgram("tarnpro_process_helper"); }

}  // namespace tarnpro::test_support
