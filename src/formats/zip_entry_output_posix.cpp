#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/unique_fd_posix.h"
#include "formats/zip_entry_output.h"

namespace tarnpro {

struct ZipEntryOutput::Handle {
  UniqueFd fd;
};

ZipEntryOutput::ZipEntryOutput() : handle_(std::make_unique<Handle>()) {}

ZipEntryOutput::~ZipEntryOutput() { Discard(); }

void ZipEntryOutput::Open(const std::string& path) {
  Discard();
  // One call creates or empties the file: its folders are made already, and
  // asking first would cost a stat per file.
  handle_->fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!handle_->fd.valid()) throw Error("Não foi possível gravar o arquivo " + path);
  path_ = path;
}

void ZipEntryOutput::Write(const unsigned char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(handle_->fd.get(), data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = ENOSPC;  // a write that takes nothing: no room
    if (written <= 0) Fail();
    data += written;
    count -= static_cast<std::size_t>(written);
  }
}

void ZipEntryOutput::Commit(std::optional<std::int64_t> modified) {
  if (modified) {
    // Through the open file, not its name: no second walk of the path.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*modified), 0}};
    (void)::futimens(handle_->fd.get(), times);
  }
  if (!handle_->fd.Close()) Fail();
  path_.clear();
}

void ZipEntryOutput::Discard() noexcept {
  if (path_.empty()) return;
  handle_->fd.reset();
  ::unlink(path_.c_str());
  path_.clear();
}

void ZipEntryOutput::Fail() {
  const int code = errno;
  const std::string path = path_;
  Discard();
  const std::string message = "Não foi possível gravar o arquivo " + path;
  if (IsDiskFullCode(code)) throw DiskFullError(message + ": " + SystemErrorText(code));
  throw Error(message);
}

}  // namespace tarnpro
