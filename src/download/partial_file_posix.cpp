#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "download/partial_file.h"

namespace tarnpro {

PartialFile::PartialFile(const std::string& path) : path_(path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw Error("Unable to create file \"" + path + "\": " + SystemErrorText(errno));
  file_ = fd;
}

PartialFile::~PartialFile() {
  if (file_ >= 0) ::close(static_cast<int>(file_));
}

void PartialFile::Append(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(static_cast<int>(file_), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseWriteError(errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void PartialFile::Restart() {
  if (::ftruncate(static_cast<int>(file_), 0) != 0 ||
      ::lseek(static_cast<int>(file_), 0, SEEK_SET) != 0) {
    RaiseWriteError(errno);
  }
}

void PartialFile::Close() {
  if (file_ < 0) return;
  const int fd = static_cast<int>(file_);
  file_ = -1;
  if (::close(fd) != 0) RaiseWriteError(errno);
}

bool PartialFile::FlushAndClose() {
  if (file_ < 0) return false;
  const int fd = static_cast<int>(file_);
  file_ = -1;
  const bool flushed = ::fsync(fd) == 0;
  return ::close(fd) == 0 && flushed;
}

}  // namespace tarnpro
