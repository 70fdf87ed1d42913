#include "small_disk.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/fs_utf8.h"
#include "base/platform.h"

namespace tarnpro::testing {

namespace {

// Larger than this, the folder is not the small file system.
constexpr std::uintmax_t kLargestSmallDisk = 8u << 20;
std::atomic<int> counter{0};

}  // namespace

SmallDiskDir::SmallDiskDir() {
  const char* root = std::getenv("TARNPRO_SMALL_DISK");
  if (root == nullptr || *root == '\0') {
    why_missing_ = "TARNPRO_SMALL_DISK is not set (ctest mounts the small file system)";
    return;
  }
  std::error_code ec;
  const auto space = std::filesystem::space(PathFromUtf8(root), ec);
  if (ec || space.capacity == 0 || space.capacity > kLargestSmallDisk) {
    why_missing_ = std::string("no small file system is mounted at ") + root +
                   " (mounting a tmpfs was refused)";
    return;
  }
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

std::uint64_t SmallDiskDir::free_bytes() const {
  std::error_code ec;
  return std::filesystem::space(PathFromUtf8(path_), ec).available;
}

}  // namespace tarnpro::testing
