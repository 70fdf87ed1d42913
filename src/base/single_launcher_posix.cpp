#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/single_launcher.h"

namespace tarnpro {

namespace {

class FileLock final : public LauncherLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  void AnnounceWindow(std::uintptr_t) override {}

 private:
  int fd_;
};

std::string LockFilePath(const std::string& base_folder) {
  if (!base_folder.empty() && base_folder.back() != '/') return base_folder + "/TarnPro.lock";
  return base_folder + "TarnPro.lock";
}

}  // namespace

std::unique_ptr<LauncherLock> TryLockBaseFolder(const std::string& base_folder) {
  const int fd = ::open(LockFilePath(base_folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::make_unique<FileLock>(-1);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FileLock>(fd);
}

std::uintptr_t AnnouncedLauncherWindow(const std::string&) { return 0; }

}  // namespace tarnpro
