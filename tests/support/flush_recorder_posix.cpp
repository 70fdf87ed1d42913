/*
 * Defines fsync and rename for the whole test program and notes their calls in a global list while
 * a FlushRecorder exists. The wrappers look up the C library's functions with dlsym and pass the
 * calls on. The list and the two switches belong to the process, not to a recorder, and one mutex
 * guards them. A new recorder clears the list, and the end of one stops recording and failing.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "flush_recorder.h"

namespace tarnpro::testing {

namespace {

std::mutex mutex;
bool recording = false;
bool failing = false;
std::vector<FileEvent> recorded;

std::string Identity(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

bool FlushesFail() {
  std::lock_guard lock(mutex);
  return failing;
}

// The wrappers stay in place without a recorder, so calls made then are dropped here.
void Record(FileEvent event) {
  std::lock_guard lock(mutex);
  if (recording) recorded.push_back(std::move(event));
}

}  // namespace

std::string FileIdentity(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? Identity(st) : std::string();
}

FlushRecorder::FlushRecorder() {
  std::lock_guard lock(mutex);
  recorded.clear();
  recording = true;
}

FlushRecorder::~FlushRecorder() {
  std::lock_guard lock(mutex);
  recording = false;
  failing = false;
}

void FlushRecorder::FailFlushes() {
  std::lock_guard lock(mutex);
  failing = true;
}

std::vector<FileEvent> FlushRecorder::events() const {
  std::lock_guard lock(mutex);
  return recorded;
}

}  // namespace tarnpro::testing

using tarnpro::testing::FileEvent;

// These definitions take the place of the C library's in the test program.
extern "C" int fsync(int fd) {
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  const bool is_file = known && S_ISREG(st.st_mode);
  if (known) {
    // Recorded before the flush is tried, so a flush that fails is in the list too.
    tarnpro::testing::Record(
        {S_ISDIR(st.st_mode) ? FileEvent::Kind::kFolderFlush : FileEvent::Kind::kFlush,
         tarnpro::testing::Identity(st),
         {},
         false});
  }
  // Only regular files get the error; a folder flush still goes through.
  if (is_file && tarnpro::testing::FlushesFail()) {
    errno = EIO;
    return -1;
  }
  using Fsync = int (*)(int);
  // RTLD_NEXT skips this definition; calling fsync by name would recurse.
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  // Taken before the move, since the old name leads nowhere afterwards.
  const std::string identity = tarnpro::testing::FileIdentity(from);
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  const int result = real(from, to);
  if (result == 0) tarnpro::testing::Record({FileEvent::Kind::kRename, identity, to, false});
  return result;
}
