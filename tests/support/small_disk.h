// A folder on a small file system, for the tests of a disk that fills up.
// ctest mounts a 2 MiB tmpfs, marked by the file "small-disk.mounted", (scripts/small-disk.sh) for
// the tests that ask for it and names it in TARNPRO_SMALL_DISK; Wine sees it as a folder of Z:.
#pragma once

#include <cstdint>
#include <string>

namespace tarnpro::test_support {

class SmallDiskDir {
 public:
  // A fresh folder on the small file system, removed with everything in it
  // afterwards; path() is empty when there is none (the variable not set,
  // or mounting was refused and the folder is an ordinary one).
  SmallDiskDir();
  ~SmallDiskDir();
  SmallDiskDir(const SmallDiskDir&) = delete;
  SmallDiskDir& operator=(const SmallDiskDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const;
  // Why path() is empty, for the test's skip message.
  const std::string& why_missing() const { return why_missing_; }
  // Bytes the whole file system holds.
  static std::uint64_t size();

 private:
  std::string path_;
  std::string why_missing_;
};

}  // namespace tarnpro::test_support
