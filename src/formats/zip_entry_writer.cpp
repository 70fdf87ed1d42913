#include "formats/zip_entry_writer.h"

#include <system_error>

namespace tarnpro {

namespace {

// Below this much room a buffer is handed over rather than filled further:
// inflating into a sliver costs a round of zlib for a few bytes.
constexpr std::size_t kLeastRoom = 8 * 1024;
// Pieces in one buffer at most; with the names' bytes held to a buffer's
// size, what a buffer carries stays bounded even for names of 64 KiB each.
constexpr std::size_t kMostPieces = 1024;

}  // namespace

ZipEntryWriter::ZipEntryWriter(const std::string& folder, bool beside)
    : target_(folder), folders_(target_), buffers_(beside ? kZipWriteBuffers : 1) {
  MakeZipTargetFolders(target_.root());
  for (auto& buffer : buffers_) {
    // Not zeroed: a buffer takes memory only once bytes land in it.
    buffer.bytes.reset(new unsigned char[kZipWriteBufferBytes]);
    buffer.pieces.reserve(64);
  }
  if (!beside) return;
  try {
    ring_ = std::make_unique<SlotHandOver>(
        buffers_.size(), [this](std::size_t slot) { WriteBuffer(buffers_[slot]); });
  } catch (const std::system_error&) {
    // No thread to be had (a process at its limit): the files are written
    // all the same, on this thread, through the first buffer.
  }
}

ZipEntryWriter::~ZipEntryWriter() {
  // What was handed over, and the entries completed in the buffer at hand,
  // are written as they would have been without the failure that ends the
  // extraction here; the file whose entry was not ended goes.
  try {
    if (filling_) HandOver();
  } catch (...) {
    // Written on this thread (no second processor): the failure ends it.
  }
  Drain();
  output_.Discard();
}

ZipEntryWriter::Piece& ZipEntryWriter::NextPiece(std::string_view relative) {
  if (!filling_ || Filling().pieces.size() >= kMostPieces ||
      (Filling().name_bytes > 0 && Filling().name_bytes + relative.size() > kZipWriteBufferBytes)) {
    HandOverAndTake();
  }
  Buffer& buffer = Filling();
  buffer.name_bytes += relative.size();
  Piece& piece = buffer.pieces.emplace_back();
  piece.relative.assign(relative);
  return piece;
}

void ZipEntryWriter::AddFolder(std::string_view relative) {
  NextPiece(relative).kind = Piece::Kind::kFolder;
}

void ZipEntryWriter::BeginFile(std::string_view relative) {
  Piece& piece = NextPiece(relative);
  piece.kind = Piece::Kind::kFileStart;
  piece.begin = Filling().used;
}

std::span<unsigned char> ZipEntryWriter::Room() {
  if (kZipWriteBufferBytes - Filling().used < kLeastRoom) {
    HandOverAndTake();
    Buffer& buffer = Filling();
    Piece& more = buffer.pieces.emplace_back();
    more.kind = Piece::Kind::kFileMore;
    more.begin = buffer.used;
  }
  Buffer& buffer = Filling();
  return {buffer.bytes.get() + buffer.used, kZipWriteBufferBytes - buffer.used};
}

void ZipEntryWriter::Wrote(std::size_t count) {
  Buffer& buffer = Filling();
  buffer.used += count;
  buffer.pieces.back().size += count;
}

void ZipEntryWriter::EndFile(std::optional<std::int64_t> modified) {
  Piece& piece = Filling().pieces.back();
  piece.ends_file = true;
  piece.modified = modified;
}

void ZipEntryWriter::Finish() {
  if (filling_) HandOver();
  if (const auto failure = Drain()) std::rethrow_exception(failure);
}

void ZipEntryWriter::HandOverAndTake() {
  if (filling_) HandOver();
  if (ring_) {
    if (const auto failure = ring_->WaitForFree()) std::rethrow_exception(failure);
  }
  Buffer& buffer = Filling();
  buffer.used = 0;
  buffer.pieces.clear();
  buffer.name_bytes = 0;
  filling_ = true;
}

void ZipEntryWriter::HandOver() {
  filling_ = false;
  if (ring_) return ring_->HandOver();
  if (failure_) return;
  try {
    WriteBuffer(Filling());
  } catch (...) {
    failure_ = std::current_exception();
    throw;
  }
}

void ZipEntryWriter::WriteBuffer(Buffer& buffer) {
  for (const Piece& piece : buffer.pieces) {
    switch (piece.kind) {
      case Piece::Kind::kFolder:
        folders_.Make(piece.relative);
        break;
      case Piece::Kind::kFileStart:
        folders_.MakeFolderOf(piece.relative);
        target_.Below(piece.relative, path_);
        output_.Open(path_);
        break;
      case Piece::Kind::kFileMore:
        break;
    }
    if (piece.size > 0) output_.Write(buffer.bytes.get() + piece.begin, piece.size);
    if (piece.ends_file) output_.Commit(piece.modified);
  }
}

std::exception_ptr ZipEntryWriter::Drain() noexcept {
  if (ring_) return ring_->Finish();
  return failure_;
}

}  // namespace tarnpro
