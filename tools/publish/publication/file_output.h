// Output files put in place whole: written beside the target, flushed, then
// renamed over it, so that a reader never sees a part of one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnpro::publish {

// Puts bytes in place at target (UTF-8 path) in one step. A secret file is
// readable by its owner only (POSIX). Raises Error naming the target; no
// temporary file is left behind.
void PlaceFile(const std::string& target, std::string_view bytes, bool secret = false);

// Flushes a file written through a stream to the disk, so that a rename
// of it survives a power cut whole. Raises Error naming it.
void FlushToDisk(const std::string& path);

// The file's modification time in seconds since 1970 (UTC). Raises Error.
std::int64_t ModificationTime(const std::string& path);

// Caches ask the server whether a file changed by its time, in whole seconds,
// and its size (nginx's ETag is both): a file replaced within the second of
// the one it replaces, at the same size, looks unchanged to them, and a shop
// behind one would go on getting the old bytes (or an old signature beside a
// new file). Dates staged, which is about to replace served, at least one
// second after served's time. Raises Error.
void DateAfterServed(const std::string& staged, const std::string& served);

// Creates the folder and its parents when missing. Raises Error when it
// cannot, or when something else than a folder is in the way.
void MakeFolder(const std::string& folder);

// The file name part of a local path (after the last separator).
std::string LocalFileName(const std::string& path);

// Counts one change made to the server folder. With TARNPRO_PUBLISH_STOP_AFTER
// set to N the program ends at once after the Nth, as a kill or a power cut
// would: the tests stop each command at every step this way.
void FileStep();

// Remembers the files a command creates so that a failure part way can
// remove them again; files that existed before are not touched.
class CreatedFiles {
 public:
  CreatedFiles() = default;
  CreatedFiles(const CreatedFiles&) = delete;
  CreatedFiles& operator=(const CreatedFiles&) = delete;
  // Removes every remembered file unless Keep() was called.
  ~CreatedFiles();

  // PlaceFile, remembering the target when it did not exist before.
  void Place(const std::string& target, const std::string& bytes, bool secret = false);
  // The command succeeded: leave the files where they are.
  void Keep() { created_.clear(); }

 private:
  std::vector<std::string> created_;
};

}  // namespace tarnpro::publish
