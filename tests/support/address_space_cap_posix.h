// Caps the address space of the calling process at what it uses now plus a
// margin, so that a test (in a death test's child process) shows that a step
// works in bounded memory: an allocation past the cap fails with bad_alloc.
// POSIX only: include from *_posix_test.cpp files.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace tarnpro::test_support {

// False when the cap cannot be set.
inline bool CapAddressSpace(std::size_t margin_bytes) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;  // the whole address space, in pages
  if (pages == 0) return false;
  const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                     static_cast<rlim_t>(margin_bytes);
  const rlimit limit{cap, cap};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace tarnpro::test_support
