/*
 * Joins uname's system name and release, or gives "POSIX" when uname fails.
 */
#include <sys/utsname.h>

#include "net/http_transport.h"

namespace tarnpro {

std::string OperatingSystemText() {
  utsname names{};
  if (uname(&names) != 0) return "POSIX";
  return std::string(names.sysname) + " " + names.release;
}

}  // namespace tarnpro
