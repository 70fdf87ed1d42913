// The file a transfer writes into while it runs.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace tarnpro {

class PartialFile {
 public:
  // Creates the file empty (replacing one that exists). Raises Error
  // 'Unable to create file "<path>": <reason>' when it cannot.
  explicit PartialFile(const std::string& path);
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() = default;  // closes without raising

  // Appends bytes; raises Error 'Unable to write file "<path>": <reason>'.
  void Append(const char* data, std::size_t size);
  // Empties the file to start it again; raises the write error.
  void Restart();
  // Flushes and closes; raises the write error when the flush fails.
  void Close();

 private:
  [[noreturn]] void RaiseWriteError() const;

  std::string path_;
  std::ofstream stream_;
};

}  // namespace tarnpro
