// Records, while one exists, the flushes to the disk and the renames the
// program makes, in order, by passing the system calls on: fsync and rename
// on POSIX, FlushFileBuffers and MoveFileExW on Windows (through the
// program's import table). Files are told apart by identity (device and
// inode, volume and file index), since a renamed file changes its name.
#pragma once

#include <string>
#include <vector>

namespace tarnpro::testing {

struct FileEvent {
  enum class Kind { kFlush, kFolderFlush, kRename };
  Kind kind;
  std::string file;            // identity of the flushed or renamed file
  std::string target;          // kRename: the new name, as given
  bool write_through = false;  // kRename on Windows: MOVEFILE_WRITE_THROUGH
};

class FlushRecorder {
 public:
  FlushRecorder();
  ~FlushRecorder();
  FlushRecorder(const FlushRecorder&) = delete;
  FlushRecorder& operator=(const FlushRecorder&) = delete;

  std::vector<FileEvent> events() const;

  // The flushes of files that follow are recorded and then fail, as on a
  // disk that cannot take the data (EIO, ERROR_WRITE_FAULT), flushing nothing.
  void FailFlushes();

  // True when a rename put a file at target (same file as target now) after
  // that very file had been flushed, and the rename itself was made durable:
  // written through on Windows, the folder flushed after it on POSIX.
  bool DurablyPutInPlace(const std::string& target) const;

  // True when a rename put a file at target after that very file had been
  // flushed (the rename itself may be lost in a power cut).
  bool FlushedBeforeRenamedTo(const std::string& target) const;
};

// Identity of the file at a path (UTF-8); "" when there is none.
std::string FileIdentity(const std::string& path);

}  // namespace tarnpro::testing
