/*
 * Makes a uniquely named folder for a test and deletes it when the object dies, with helpers that
 * write and read whole files as raw bytes.
 */
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/folder_path.h"
#include "base/fs_utf8.h"

namespace tarnpro::test_support {

namespace {
// Tells apart folders made within the same clock tick.
std::atomic<int> counter{0};
}

TempDir::TempDir(const std::string& suffix) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string name = "tarnpro-test-" + std::to_string(stamp) + "-" +
                           std::to_string(counter++) + (suffix.empty() ? "" : "-" + suffix);
  // Without an error_code this throws on failure, so no object exists without its folder.
  const auto dir = std::filesystem::temp_directory_path() / PathFromUtf8(name);
  std::filesystem::create_directories(dir);
  path_ = Utf8FromPath(dir);
}

TempDir::~TempDir() {
  // The error_code keeps the destructor from throwing when something cannot be removed.
  std::error_code ec;
  std::filesystem::remove_all(PathFromUtf8(path_), ec);
}

std::string TempDir::with_separator() const { return WithSeparator(path_); }

std::string TempDir::file(const std::string& name) const { return JoinPath(path_, name); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  // ASSERT leaves just this function; the calling test runs on.
  ASSERT_TRUE(out) << "cannot write " << path;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  // ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tarnpro::test_support
