#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/unique_fd_posix.h"
#include "file_output.h"
#include "server_lock.h"

namespace tarnpro::publish {

namespace {

// True when the open file is still the one at path: a command that gave the
// lock up removes its file, and a waiter that got the old file's lock must
// take the new file's instead.
bool StillThere(int fd, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  return fstat(fd, &open_file) == 0 && stat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

ServerLock::ServerLock(const std::string& path, int wait_ms) : path_(path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    MakeFolder(Utf8FromPath(PathFromUtf8(path).parent_path()));
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) {
      if (errno != ENOENT)
        throw Error("Cannot open the lock \"" + path + "\": " + std::strerror(errno));
    } else if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      if (!StillThere(fd.get(), path)) continue;  // the removed file's lock: take the new one's
      handle_ = fd.release();
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Error("Another tarnpro-publish command is publishing to this folder (" + path +
                  " is locked); run this one when it has ended");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ServerLock::~ServerLock() {
  if (remove_) unlink(path_.c_str());
  UniqueFd(static_cast<int>(handle_)).reset();  // gives the lock up
}

}  // namespace tarnpro::publish
