/*
 * Writes output through a temporary file beside the target, so the target holds its old bytes
 * until the rename. CreatedFiles builds on that: it places files through PlaceFile and, unless
 * told to keep them, deletes the new ones when it is destroyed. The other functions create
 * folders, read and set file times in whole seconds, and count steps for a forced stop.
 */
#include "file_output.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/atomic_replace.h"
#include "base/error.h"
#include "base/fs_utf8.h"
#include "console.h"

namespace tarnpro::publish {

void PlaceFile(const std::string& target, std::string_view bytes, bool secret) {
  const std::string tmp = CreateTemporaryFileBeside(target);
  try {
    if (secret) {
      // Before a byte of the secret is in it.
      std::filesystem::permissions(
          PathFromUtf8(tmp),
          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
          std::filesystem::perm_options::replace);
    }
    detail::WriteAndFlush(tmp, bytes);
    ReplaceFileAtomically(tmp, target);
  } catch (const std::filesystem::filesystem_error& e) {
    // The temporary file exists from before the try, so both handlers delete it before raising.
    DeleteFileIfPresent(tmp);
    throw Error("Cannot write \"" + target + "\": " + e.code().message());
  } catch (...) {
    DeleteFileIfPresent(tmp);
    throw;
  }
}

std::int64_t ModificationTime(const std::string& path) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(PathFromUtf8(path), ec);
  if (ec) throw Error("Cannot read the time of \"" + path + "\": " + ec.message());
  const auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

void DateAfterServed(const std::string& staged, const std::string& served) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_time_type served_time = fs::last_write_time(PathFromUtf8(served), ec);
  if (ec) return;  // nothing served there yet
  const auto whole_seconds = [](fs::file_time_type time) {
    return std::chrono::floor<std::chrono::seconds>(time);
  };
  const fs::file_time_type staged_time = fs::last_write_time(PathFromUtf8(staged), ec);
  // With served at 100.7 s, a staged file of 100.9 s falls in the same second and is dated 101;
  // one of 101.2 s is left alone.
  if (!ec && whole_seconds(staged_time) > whole_seconds(served_time)) return;
  fs::last_write_time(PathFromUtf8(staged), whole_seconds(served_time) + std::chrono::seconds(1),
                      ec);
  if (ec) throw Error("Cannot set the time of \"" + staged + "\": " + ec.message());
}

void MakeFolder(const std::string& folder) {
  std::error_code ec;
  const auto path = PathFromUtf8(folder);
  std::filesystem::create_directories(path, ec);
  // If creation failed, the test stops there and ec keeps that error for the message; otherwise
  // is_directory sets ec anew.
  if (ec || !std::filesystem::is_directory(path, ec)) {
    throw Error("Cannot create the folder \"" + folder +
                "\": " + (ec ? ec.message() : std::string("a file is in the way")));
  }
}

std::string LocalFileName(const std::string& path) {
  return Utf8FromPath(PathFromUtf8(path).filename());
}

void FileStep() {
  // Read once, at the first call. A value that is unset or not a number leaves 0, which never
  // stops the program.
  static const long long stop_after = [] {
    const auto text = EnvironmentValue("TARNPRO_PUBLISH_STOP_AFTER");
    long long value = 0;
    if (text) std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
  }();
  static long long steps = 0;
  // _Exit runs no destructors, so no cleanup hides the state a kill would leave. With 3 set, the
  // third call ends the program with code 99.
  if (stop_after > 0 && ++steps >= stop_after) std::_Exit(99);
}

CreatedFiles::~CreatedFiles() {
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) DeleteFileIfPresent(*it);
}

void CreatedFiles::Place(const std::string& target, const std::string& bytes, bool secret) {
  // Must be asked before PlaceFile, after which the target exists in either case.
  const bool existed = FileExists(target);
  PlaceFile(target, bytes, secret);
  if (!existed) created_.push_back(target);
}

}  // namespace tarnpro::publish
