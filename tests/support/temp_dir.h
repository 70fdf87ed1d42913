// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace tarnpro::test_support {

class TempDir {
 public:
  // Makes a new folder below the system's temporary folder. The optional
  // suffix becomes part of its name (it may hold blanks and accented letters).
  explicit TempDir(const std::string& suffix = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // UTF-8 path of the folder, without a trailing separator.
  const std::string& path() const { return path_; }
  // The folder followed by the platform's separator.
  std::string with_separator() const;
  // path() + separator + name.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Writes bytes to a file (UTF-8 path), replacing it. Fails the test on error.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole file; fails the test when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace tarnpro::test_support
