/*
 * Takes both locks as exclusive flocks on files that TryFlock opens or creates. The session's file
 * lies in a folder of the user's, under a name hashed from the base folder's path; the machine's
 * lies in the base folder itself. A FileLock owns the open descriptor and so keeps the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "base/folder_path.h"
#include "base/single_launcher.h"
#include "base/unique_fd_posix.h"

namespace tarnpro {

namespace {

class FileLock final : public LauncherLock {
 public:
  explicit FileLock(UniqueFd file) : file_(std::move(file)) {}
  void AnnounceWindow(std::uintptr_t) override {}

 private:
  UniqueFd file_;  // the lock goes with it
};

// A name for the folder that every spelling of it shares.
std::string FolderKey(const std::string& base_folder) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::weakly_canonical(base_folder, ec);
  // This fallback only tidies the text and leaves links unresolved.
  if (ec) path = std::filesystem::absolute(base_folder, ec).lexically_normal();
  // "/srv/app/" and "/srv/app" must hash alike; the size test keeps the root "/" whole.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  std::string key(16, '0');
  // Filled from the last digit back: a hash of 0x2f gives fourteen zeros, then "2f".
  for (int i = 15; i >= 0; --i, hash >>= 4) key[i] = "0123456789abcdef"[hash & 0xF];
  return key;
}

// The user's own folder for session locks: the runtime folder, or a folder
// of this user's in /tmp that nobody else may have made.
std::string UserLockFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    return runtime;
  }
  const std::string folder = "/tmp/TarnPro-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  // The folder may remain from an earlier run, so this check decides, not mkdir's result. lstat
  // does not follow a link, which therefore fails S_ISDIR.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return {};
  }
  return folder;
}

LockAttempt TryFlock(const std::string& path, std::unique_ptr<LauncherLock>& lock) {
  lock.reset();
  // Without O_CLOEXEC a program started from here would inherit the descriptor and keep the lock
  // after the launcher ends.
  UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!file.valid()) return LockAttempt::kUnusable;
  // LOCK_NB returns at once. Two opens of one file conflict even within one process.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return LockAttempt::kHeld;
  lock = std::make_unique<FileLock>(std::move(file));
  return LockAttempt::kTaken;
}

}  // namespace

LockAttempt TrySessionLock(const std::string& base_folder, std::unique_ptr<LauncherLock>& lock) {
  const std::string folder = UserLockFolder();
  if (folder.empty()) {
    lock.reset();
    return LockAttempt::kUnusable;
  }
  return TryFlock(JoinPath(folder, "TarnPro-" + FolderKey(base_folder) + ".lock"), lock);
}

LockAttempt TryMachineLock(const std::string& base_folder, std::unique_ptr<LauncherLock>& lock) {
  return TryFlock(JoinPath(base_folder, kLauncherLockFileName), lock);
}

std::uintptr_t AnnouncedLauncherWindow(const std::string&) { return 0; }

}  // namespace tarnpro
