// A small program that tests start under other names. With an argument it
// sleeps that many milliseconds. Without one it records how it was started
// in "<its own path>.ran" (the argument count, its current folder and its
// scheduling priority).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/fs_utf8.h"
#include "process_helper.h"

int main(int argc, char** argv) {
  if (argc >= 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
    return 0;
  }
  const std::string mark = tarnpro::OwnExecutablePath() + ".ran";
  {
    std::ofstream out(tarnpro::PathFromUtf8(mark + ".tmp"), std::ios::binary);
    out << "argc=" << argc << "\ncwd=" << tarnpro::Utf8FromPath(std::filesystem::current_path())
        << "\npriority=" << tarnpro::HelperPriorityText() << "\n";
    if (!out) return 1;
  }
  // Renamed into place, so a reader never sees half of it.
  std::error_code ec;
  std::filesystem::rename(tarnpro::PathFromUtf8(mark + ".tmp"), tarnpro::PathFromUtf8(mark), ec);
  return ec ? 1 : 0;
}
