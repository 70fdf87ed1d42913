#include <unistd.h>

#include <string>

#include "base/fs_utf8.h"

namespace tarnpro {

std::string OwnExecutablePath() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

}  // namespace tarnpro
