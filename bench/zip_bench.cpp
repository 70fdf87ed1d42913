// Unpacks one archive with ExtractZip, for scripts/bench-unzip.sh to time
// against unzip. Usage: zip_bench ARCHIVE FOLDER
// Prints the wall time of the extraction alone; the script measures peak
// memory of the whole process from outside, the same way for both programs.
#include <chrono>
#include <cstdio>

#include "base/error.h"
#include "formats/zip_reader.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zip_bench ARCHIVE FOLDER\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    tarnpro::ExtractZip(argv[1], argv[2]);
  } catch (const tarnpro::Error& error) {
    std::fprintf(stderr, "zip_bench: %s\n", error.what());
    return 1;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", elapsed.count());
  return 0;
}
