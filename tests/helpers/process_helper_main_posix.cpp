/*
 * Reports the process's own nice value.
 */
#include <sys/resource.h>

#include <cerrno>

#include "process_helper.h"

namespace tarnpro {

std::string HelperPriorityText() {
  // -1 is also a valid nice value, so only errno shows failure.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  return errno != 0 ? "unknown" : std::to_string(nice);
}

}  // namespace tarnpro
