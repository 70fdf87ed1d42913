#include "small_disk.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/fs_utf8.h"
#include "base/platform.h"

namespace tarnpro::test_support {

namespace {

std::atomic<int> counter{0};

}  // namespace

SmallDiskDir::SmallDiskDir() {
  const char* root = std::getenv("TARNPRO_SMALL_DISK");
  if (root == nullptr || *root == '\0') {
    why_missing_ = "TARNPRO_SMALL_DISK is not set (ctest mounts the small file system)";
    return;
  }
  // The mount script leaves this mark on the file system it mounted; Wine
  // reports the free space of the drive, not of the mount, so the size
  // cannot tell.
  if (!FileExists(std::string(root) + kPathSeparator + "small-disk.mounted")) {
    why_missing_ = std::string("no small file system is mounted at ") + root +
                   " (mounting a tmpfs was refused)";
    return;
  }
  std::error_code ec;
  const std::string dir =
      std::string(root) + kPathSeparator + "t" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
      std::to_string(counter++);
  std::filesystem::create_directories(PathFromUtf8(dir), ec);
  if (ec) {
    why_missing_ = "cannot make a folder on the small file system: " + ec.message();
    return;
  }
  path_ = dir;
}

SmallDiskDir::~SmallDiskDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(PathFromUtf8(path_), ec);
}

std::string SmallDiskDir::file(const std::string& name) const {
  return path_ + kPathSeparator + name;
}

std::uint64_t SmallDiskDir::size() { return 2u << 20; }

}  // namespace tarnpro::test_support
