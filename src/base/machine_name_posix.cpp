#include "base/machine_name.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace tarnpro {

std::string MachineName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

std::string UserName() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return "";
  return found->pw_name;
}

unsigned long OwnProcessId() { return static_cast<unsigned long>(getpid()); }

}  // namespace tarnpro
