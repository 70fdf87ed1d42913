// Writing beside inflating: the thread that reads and checks an archive's
// entries hands their bytes, in order, to a second thread that makes the
// folders and writes the files, so that the system's work on one entry
// overlaps the inflating of the next. The bytes travel in a fixed set of
// buffers, each carrying the pieces of many small entries at once, so memory
// stays the same whatever the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/processors.h"
#include "base/slot_handover.h"
#include "formats/zip_entry_output.h"
#include "formats/zip_target_folder.h"

namespace tarnpro {

// Bytes of each buffer, and how many there are: the memory of the hand-over.
// A buffer carries about a hundred files of a few hundred bytes, enough that
// handing it over costs nothing beside writing them.
inline constexpr std::size_t kZipWriteBufferBytes = 64 * 1024;
inline constexpr std::size_t kZipWriteBuffers = 4;

class ZipEntryWriter {
 public:
  // Makes the target folder (UTF-8, with or without a final separator) and,
  // when beside, starts the writing thread; without it (a single processor,
  // or no thread to be had) each buffer is written on the caller's thread as
  // it is handed over. Raises Error when the folder cannot be made.
  explicit ZipEntryWriter(const std::string& folder, bool beside = UsableProcessorCount() > 1);
  // Writes out what was handed over (the entries completed before a failure
  // stay), removes a file whose entry was not ended, and joins the thread.
  // Never raises.
  ~ZipEntryWriter();
  ZipEntryWriter(const ZipEntryWriter&) = delete;
  ZipEntryWriter& operator=(const ZipEntryWriter&) = delete;

  // The calls below raise, on the caller's thread, the Error that writing
  // an earlier entry raised; nothing is written after it.

  // A folder entry ("/" separated, below the target folder; "" for the
  // target itself).
  void AddFolder(std::string_view relative);
  // A file entry: its folders are made, and its bytes follow through Room()
  // and Wrote() until EndFile().
  void BeginFile(std::string_view relative);
  // Where the open file's next bytes go (never empty).
  std::span<unsigned char> Room();
  // The first count bytes of the last Room() belong to the open file.
  void Wrote(std::size_t count);
  // The open file's bytes are complete and checked: it gets its time and
  // stays.
  void EndFile(std::optional<std::int64_t> modified);
  // Returns when every entry handed over is written.
  void Finish();

 private:
  // A run of one entry's bytes in a buffer, or a folder to make.
  struct Piece {
    enum class Kind { kFolder, kFileStart, kFileMore } kind = Kind::kFolder;
    bool ends_file = false;
    std::string relative;  // of a folder or a file's start
    std::size_t begin = 0;
    std::size_t size = 0;
    std::optional<std::int64_t> modified;  // with ends_file
  };
  struct Buffer {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t used = 0;
    std::size_t name_bytes = 0;  // of the pieces' names
    std::vector<Piece> pieces;
  };

  Buffer& Filling() { return buffers_[ring_ ? ring_->next() : 0]; }
  // A new piece of that name in the buffer being filled, which takes the
  // next one when this one is full.
  Piece& NextPiece(std::string_view relative);
  // Hands over the buffer being filled (if any) and takes the next free one.
  void HandOverAndTake();
  void HandOver();
  void WriteBuffer(Buffer& buffer);
  // Waits for everything handed over to be written; what writing raised.
  std::exception_ptr Drain() noexcept;

  const ZipTargetFolder target_;
  ZipFolderMaker folders_;
  ZipEntryOutput output_;
  std::string path_;  // of the file being opened, reused
  std::vector<Buffer> buffers_;
  bool filling_ = false;                // the caller holds the buffer Filling() names
  std::exception_ptr failure_;          // what writing raised, once the caller knows
  std::unique_ptr<SlotHandOver> ring_;  // when beside; last, as its thread uses the rest
};

}  // namespace tarnpro
