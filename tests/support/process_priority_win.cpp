/*
 * Puts the process in the below normal priority class on construction and in the normal class on
 * destruction, whatever class it had before.
 */
#include <windows.h>

#include "process_priority.h"

namespace tarnpro::test_support {

std::string NormalPriority() { return std::to_string(NORMAL_PRIORITY_CLASS); }

BelowNormalPriority::BelowNormalPriority() {
  SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
}

BelowNormalPriority::~BelowNormalPriority() {
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

}  // namespace tarnpro::test_support
