// What the publishing tool's tests share: the test folder and its files,
// server paths written with "/" placed below a folder, cheap key derivation.
#pragma once

#include <filesystem>
#include <string>

#include "base/platform.h"
#include "signing.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace tarnpro::publish {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Cheap scrypt parameters (16 MiB) so that the tests do not wait on the KDF.
inline constexpr KdfLimits kCheapLimits{524288, 16777216};

// The folder, the separator and the relative path with each "/" as the
// separator.
inline std::string Join(const std::string& folder, const std::string& relative) {
  std::string path = folder + kPathSeparator;
  for (char c : relative) path += c == '/' ? kPathSeparator : c;
  return path;
}

}  // namespace tarnpro::publish
