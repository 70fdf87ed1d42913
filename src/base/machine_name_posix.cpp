#include "base/machine_name.h"

#include <unistd.h>

namespace tarnpro {

std::string MachineName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

}  // namespace tarnpro
