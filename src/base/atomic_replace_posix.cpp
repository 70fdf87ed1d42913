/*
 * Provides the POSIX steps by which new content reaches a file while the old one stays untouched
 * until the end. An empty file is made beside the target, filled and flushed, and then renamed
 * over it. The steps hand on paths, not descriptors, and share only the counter behind the
 * temporary names. Content must be flushed before the rename, or a crash could leave the target's
 * name on a file lacking its data.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "base/atomic_replace.h"
#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/unique_fd_posix.h"

namespace tarnpro {

namespace {

std::atomic<unsigned> temp_counter{0};

[[noreturn]] void RaiseWithErrno(const std::string& what, int code) {
  if (IsDiskFullCode(code)) throw DiskFullError(what + ": " + SystemErrorText(code));
  throw Error(what + ": " + SystemErrorText(code));
}

}  // namespace

std::string CreateTemporaryFileBeside(const std::string& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Process 4711 with the counter at 3 turns "a.ini" into "a.ini.4711-3.tmp"; the atomic
    // increment keeps two threads from getting the same name.
    const std::string tmp =
        target + "." + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++) + ".tmp";
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.valid()) {
      if (!fd.Close()) {
        // unlink may overwrite errno, so the code of the failed close is kept first.
        const int code = errno;
        ::unlink(tmp.c_str());
        RaiseWithErrno("Cannot create a temporary file beside \"" + target + "\"", code);
      }
      return tmp;
    }
    // A taken name, perhaps left by a killed process with the same id, costs one attempt; the
    // counter has already moved on.
    if (errno != EEXIST) {
      RaiseWithErrno("Cannot create a temporary file beside \"" + target + "\"", errno);
    }
  }
  throw Error("Cannot create a temporary file beside \"" + target + "\": too many leftovers");
}

namespace detail {

void WriteAndFlush(const std::string& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd.valid()) RaiseWithErrno("Cannot write file \"" + path + "\"", errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseWithErrno("Cannot write file \"" + path + "\"", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) RaiseWithErrno("Cannot write file \"" + path + "\"", errno);
  // Some file systems, network ones above all, report a failed write only at close.
  if (!fd.Close()) RaiseWithErrno("Cannot write file \"" + path + "\"", errno);
}

void CopyAndFlush(const std::string& source, const std::string& path) {
  const std::string failure = "Cannot copy \"" + source + "\" to \"" + path + "\"";
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) RaiseWithErrno(failure, errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) RaiseWithErrno(failure, errno);
  UniqueFd out(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!out.valid()) RaiseWithErrno(failure, errno);
  // A full disk or a file size limit may take part of a write and refuse the
  // rest, so every count is checked, and so is the total.
  std::vector<char> buffer(1 << 20);
  off_t total = 0;
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseWithErrno(failure, errno);
    }
    if (got == 0) break;
    ssize_t done = 0;
    // When a write takes 1000000 of 1048576 bytes, the next one offers the other 48576 from where
    // it stopped.
    while (done < got) {
      const ssize_t n = ::write(out.get(), buffer.data() + done, static_cast<size_t>(got - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        RaiseWithErrno(failure, errno);
      }
      done += n;
    }
    total += got;
  }
  // A source that grew from 10 to 12 bytes after fstat gives a total of 12 and is refused.
  if (total != st.st_size) throw Error(failure + ": the source changed while it was copied");
  // Set after the last write, which would stamp the file with the current time; UTIME_OMIT leaves
  // the access time alone.
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (::futimens(out.get(), times) != 0) RaiseWithErrno(failure, errno);
  if (::fsync(out.get()) != 0) RaiseWithErrno(failure, errno);
  if (!out.Close()) RaiseWithErrno(failure, errno);
}

void CopyFileMode(const std::string& target, const std::string& tmp) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // The mask drops the file type bits, so a mode of 0100640 gives 0640.
  if (::chmod(tmp.c_str(), st.st_mode & 07777) != 0) {
    RaiseWithErrno("Cannot set the permissions of \"" + tmp + "\"", errno);
  }
}

}  // namespace detail

void ReplaceFileAtomically(const std::string& tmp, const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // rename() would replace a file nobody may write to; the user marked it
    // read-only for a reason (root passes access(), hence the mode check).
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
      throw Error("Cannot replace \"" + target + "\": the file is read-only");
    }
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    RaiseWithErrno("Cannot replace \"" + target + "\"", errno);
  }
  // Make the new name itself durable; the data already is.
  const std::string folder_path = FolderPart(target);
  UniqueFd folder(
      ::open(folder_path.empty() ? "." : folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failed sync is not raised: the rename has already happened, and an error would tell the
  // caller that target is unchanged.
  if (folder.valid()) ::fsync(folder.get());
}

}  // namespace tarnpro
