// Stands in, for the lock tests, for a launcher of another session or user:
// it holds only the machine's lock of a base folder. Arguments: the folder
// and a mark file, which receives "taken", "held" or "unusable" once the
// attempt is made; then it waits until it is ended.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/fs_utf8.h"
#include "base/single_launcher.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::unique_ptr<tarnpro::LauncherLock> lock;
  const tarnpro::LockAttempt attempt = tarnpro::TryMachineLock(argv[1], lock);
  const std::string mark = argv[2];
  {
    std::ofstream out(tarnpro::PathFromUtf8(mark + ".new"), std::ios::binary);
    out << (attempt == tarnpro::LockAttempt::kTaken  ? "taken"
            : attempt == tarnpro::LockAttempt::kHeld ? "held"
                                                     : "unusable");
    if (!out) return 1;
  }
  // Renamed into place, so the test never reads half of it.
  std::error_code ec;
  std::filesystem::rename(tarnpro::PathFromUtf8(mark + ".new"), tarnpro::PathFromUtf8(mark), ec);
  if (ec) return 1;
  std::this_thread::sleep_for(std::chrono::minutes(5));
  return 0;
}
