// The owner of a POSIX file descriptor (file, socket, pipe end): closed when
// its owner goes, on every path out.
#pragma once

#include <unistd.h>

#include <utility>

namespace tarnpro {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // The descriptor, no longer owned.
  int release() { return std::exchange(fd_, -1); }
  // Closes the one held (its error unheard) and takes fd.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now; false (errno set) when the system reports a failure, as a
  // file whose data did not reach the disk may.
  bool Close() { return ::close(release()) == 0; }

 private:
  int fd_ = -1;
};

}  // namespace tarnpro
