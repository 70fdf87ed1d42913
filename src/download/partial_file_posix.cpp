/*
 * Implements the partial file over a POSIX descriptor. The constructor opens and positions it,
 * Append writes at the current offset, and Restart returns to an empty file on the same
 * descriptor. Closing by any route empties file_, after which Append and Restart raise EBADF and
 * Close does nothing.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/unique_fd_posix.h"
#include "download/partial_file.h"

namespace tarnpro {

struct PartialFile::OwnedFile {
  UniqueFd fd;
};

PartialFile::PartialFile(const std::string& path, Start start) : path_(path) {
  const int truncate = start == Start::kKeep ? 0 : O_TRUNC;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | truncate | O_CLOEXEC, 0666));
  if (!fd.valid() || (start == Start::kKeep && ::lseek(fd.get(), 0, SEEK_END) < 0)) {
    throw Error("Unable to create file \"" + path + "\": " + SystemErrorText(errno));
  }
  file_ = std::make_unique<OwnedFile>(OwnedFile{std::move(fd)});
}

PartialFile::~PartialFile() = default;

void PartialFile::Discard() noexcept { file_.reset(); }

void PartialFile::Append(const char* data, std::size_t size) {
  if (!file_) RaiseWriteError(EBADF);
  // write may take fewer bytes than asked: if 60 of 100 go out, the next round sends the remaining
  // 40.
  while (size > 0) {
    const ssize_t written = ::write(file_->fd.get(), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseWriteError(errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void PartialFile::Restart() {
  if (!file_) RaiseWriteError(EBADF);
  // ftruncate leaves the offset where it was; without the seek the next write would leave a gap of
  // zeros in front.
  if (::ftruncate(file_->fd.get(), 0) != 0 || ::lseek(file_->fd.get(), 0, SEEK_SET) != 0) {
    RaiseWriteError(errno);
  }
}

void PartialFile::Close() {
  if (!file_) return;
  const std::unique_ptr<OwnedFile> file = std::move(file_);
  if (!file->fd.Close()) RaiseWriteError(errno);
}

bool PartialFile::FlushAndClose() {
  if (!file_) return false;
  const std::unique_ptr<OwnedFile> file = std::move(file_);
  const bool flushed = ::fsync(file->fd.get()) == 0;
  // Close stands first so that the descriptor is closed even when the flush failed.
  return file->fd.Close() && flushed;
}

}  // namespace tarnpro
