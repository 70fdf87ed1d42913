#include <sys/resource.h>

#include "process_priority.h"

namespace tarnpro::test_support {

std::string NormalPriority() { return "0"; }

BelowNormalPriority::BelowNormalPriority() { ::setpriority(PRIO_PROCESS, 0, 10); }

// Raising the priority again takes root (or CAP_SYS_NICE), as the tests run.
BelowNormalPriority::~BelowNormalPriority() { ::setpriority(PRIO_PROCESS, 0, 0); }

}  // namespace tarnpro::test_support
