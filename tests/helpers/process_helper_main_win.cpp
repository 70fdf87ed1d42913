/*
 * Reports the numeric priority class of the current process as text.
 */
#include <windows.h>

#include "process_helper.h"

namespace tarnpro {

std::string HelperPriorityText() { return std::to_string(GetPriorityClass(GetCurrentProcess())); }

}  // namespace tarnpro
