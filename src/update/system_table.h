// The system table: the suite's executables as parallel arrays, all of
// entry_count entries, in the order of the version manifest's lines.
#pragma once

#include <string>
#include <vector>

namespace tarnpro {

struct SystemTable {
  int entry_count = 0;
  std::vector<std::string> entry_names;
  std::vector<std::string> install_subfolders;
  std::vector<std::string> local_version_texts;
  std::vector<std::string> remote_version_texts;
  std::vector<int> local_version_numbers;
  std::vector<int> remote_version_numbers;
  std::vector<bool> update_needed;
  std::vector<bool> in_use_check;
  // Installed although older: a verified release file takes the entry back.
  std::vector<bool> taken_back;
};

}  // namespace tarnpro
