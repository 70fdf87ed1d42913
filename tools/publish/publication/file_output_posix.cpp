/*
 * Opens the existing file for writing, without creating a missing one, and raises Error when the
 * open, fsync or close fails.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/unique_fd_posix.h"
#include "file_output.h"

namespace tarnpro::publish {

void FlushToDisk(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0 || !fd.Close()) {
    throw Error("Cannot write \"" + path + "\": " + SystemErrorText(errno));
  }
}

}  // namespace tarnpro::publish
