// The check of entry names that Windows would write to one file, on the
// directories that make it work hardest: 1,000,000 entries, and one name of
// 32,767 nested folders. Usage: zip_names_bench [ENTRIES]
// Prints, for each, the time of the whole check (wall and processor) and the
// peak memory it added
// (the names are made afresh in each pass, so only the check's own memory
// counts).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/zip_name_clash.h"

namespace {

long PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Processor time of the process, which a busy machine does not inflate.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void Run(const char* label, const tarnpro::ZipNamePass& pass) {
  const long before = PeakKib();
  const double cpu_before = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const bool clash = tarnpro::FindWindowsNameClash(pass).has_value();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf("%-20s seconds=%.3f cpu_seconds=%.3f peak_added_kib=%ld clash=%s\n", label,
              seconds.count(), CpuSeconds() - cpu_before, PeakKib() - before, clash ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
  const long entries = argc > 1 ? std::atol(argv[1]) : 1000000;
  // A shop's update: 100 folders, long lower-case names (each may carry a
  // short name), nothing clashing.
  Run("entries", [entries](const tarnpro::ZipNameVisitor& visit) {
    std::string path;
    for (long i = 0; i < entries; ++i) {
      path =
          "pasta-" + std::to_string(i % 100) + "/registro de vendas " + std::to_string(i) + ".txt";
      visit(path, false);
    }
  });
  std::string deep;
  for (int i = 0; i < 32767; ++i) deep += i == 0 ? "a" : "/a";
  Run("32767-level name", [&deep](const tarnpro::ZipNameVisitor& visit) { visit(deep, false); });
  // The same, beside a file that takes one of its folders' names.
  Run("32767-level clash", [&deep](const tarnpro::ZipNameVisitor& visit) {
    visit(deep, false);
    visit(deep.substr(0, 40001), false);
  });
  return 0;
}
