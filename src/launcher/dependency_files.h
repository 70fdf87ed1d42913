// The database client files the suite needs beside it, fetched at start-up
// when missing.
#pragma once

#include <array>
#include <string>

namespace tarnpro {

struct DependencyFile {
  const char* name;            // local file in the base folder
  const char* product_folder;  // server folder, before the platform folder
  bool signature_required;     // programs and libraries; not the definition file
};

// The database client files, in the order they are tested and fetched.
inline constexpr std::array<DependencyFile, 5> kDependencyFiles = {{
    {"gbak.exe", "firebird/", true},
    {"gfix.exe", "firebird/", true},
    {"fbclient.dll", "firebird/", true},
    {"sqlite3.dll", "sqlite/", true},
    {"sqlite3.def", "sqlite/", false},
}};

// product folder + platform folder name + "/" + file name.
inline std::string DependencyServerPath(const DependencyFile& file,
                                        const std::string& platform_folder) {
  return std::string(file.product_folder) + platform_folder + "/" + file.name;
}

}  // namespace tarnpro
