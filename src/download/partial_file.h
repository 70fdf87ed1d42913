// The file a transfer writes into while it runs, through one handle of its
// own from creation to close.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tarnpro {

class PartialFile {
 public:
  // kEmpty creates the file empty (replacing one that exists); kKeep keeps
  // the bytes of one that exists and appends after them. Raises Error
  // 'Unable to create file "<path>": <reason>' when it cannot.
  enum class Start { kEmpty, kKeep };
  explicit PartialFile(const std::string& path, Start start = Start::kEmpty);
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile();  // closes without raising

  // Appends bytes; raises Error 'Unable to write file "<path>": <reason>',
  // a DiskFullError when the disk is full.
  void Append(const char* data, std::size_t size);
  // Empties the file to start it again; raises the write error.
  void Restart();
  // Closes; raises the write error when the system reports a failure.
  void Close();
  // Flushes the data to the disk through the file's own handle, then
  // closes it. False when either fails: the data may not be on the disk, so
  // the file must not be delivered. Never raises.
  bool FlushAndClose();
  // Closes without a word, whatever the system says: for a file about to be
  // deleted.
  void Discard() noexcept;

 private:
  [[noreturn]] void RaiseWriteError(int code) const;

  struct OwnedFile;  // the platform's handle owner

  std::string path_;
  std::unique_ptr<OwnedFile> file_;  // empty once closed
};

}  // namespace tarnpro
