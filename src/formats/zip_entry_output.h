// The one file an extraction has open at a time: created (or emptied when it
// exists), written, given its entry's time and closed, through the
// platform's own calls (no stream set up per file: archives of many small
// files spend most of their time here). A file that is not committed is
// removed again, so that a failed entry never stays behind under its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarnpro {

class ZipEntryOutput {
 public:
  ZipEntryOutput();
  // Removes the file still open, if any.
  ~ZipEntryOutput();
  ZipEntryOutput(const ZipEntryOutput&) = delete;
  ZipEntryOutput& operator=(const ZipEntryOutput&) = delete;

  // Creates the file at path (UTF-8, "/" separated); the one open before
  // is removed. Raises Error when it cannot be created.
  void Open(const std::string& path);
  // Raises Error when the bytes cannot be written (a full disk).
  void Write(const unsigned char* data, std::size_t count);
  // Sets the modification time (seconds since 1970, UTC; a file system that
  // refuses it keeps the file: the time is an attribute only) and closes the
  // file, which then stays. Raises Error when closing reports a failure.
  void Commit(std::optional<std::int64_t> modified);
  // Closes and removes the open file, if any. Never raises.
  void Discard() noexcept;

 private:
  [[noreturn]] void Fail();

  struct Handle;  // the platform's owner of the open file
  std::unique_ptr<Handle> handle_;
  std::string path_;
};

}  // namespace tarnpro
