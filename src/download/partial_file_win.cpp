/*
 * Implements the partial file over a Windows handle. The constructor opens and positions it,
 * Append writes at the file pointer, and Restart empties the file without giving up the handle.
 * Close, FlushAndClose and Discard all leave file_ empty, after which Append and Restart raise an
 * invalid handle error and Close does nothing.
 */
#include <windows.h>

#include <algorithm>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/win_handle.h"
#include "download/partial_file.h"

namespace tarnpro {

struct PartialFile::OwnedFile {
  UniqueHandle handle;
};

PartialFile::PartialFile(const std::string& path, Start start) : path_(path) {
  // Others may read it (the signature check does, after the close), nobody
  // may write to it meanwhile.
  UniqueHandle handle = OwnValidHandle(CreateFileW(
      PathFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
      start == Start::kKeep ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A distance of zero from FILE_END puts the pointer after the kept bytes, where Append goes on.
  const LARGE_INTEGER none{};
  if (!handle ||
      (start == Start::kKeep && !SetFilePointerEx(handle.get(), none, nullptr, FILE_END))) {
    throw Error("Unable to create file \"" + path +
                "\": " + SystemErrorText(static_cast<int>(GetLastError())));
  }
  file_ = std::make_unique<OwnedFile>(OwnedFile{std::move(handle)});
}

PartialFile::~PartialFile() = default;

void PartialFile::Discard() noexcept { file_.reset(); }

void PartialFile::Append(const char* data, std::size_t size) {
  if (!file_) RaiseWriteError(ERROR_INVALID_HANDLE);
  while (size > 0) {
    // WriteFile counts in 32 bits, so larger sizes go in pieces of at most 1 GiB: 2.5 GiB takes at
    // least three rounds.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file_->handle.get(), data, chunk, &written, nullptr)) {
      RaiseWriteError(static_cast<int>(GetLastError()));
    }
    // A full disk may take part of a write and refuse the rest.
    if (written == 0) RaiseWriteError(ERROR_DISK_FULL);
    data += written;
    size -= written;
  }
}

void PartialFile::Restart() {
  if (!file_) RaiseWriteError(ERROR_INVALID_HANDLE);
  LARGE_INTEGER start{};
  // SetEndOfFile cuts at the current pointer, so the move to the beginning has to come first.
  if (!SetFilePointerEx(file_->handle.get(), start, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(file_->handle.get())) {
    RaiseWriteError(static_cast<int>(GetLastError()));
  }
}

void PartialFile::Close() {
  if (!file_) return;
  // Moved out before closing, so the object counts as closed even if the close fails and raises.
  const std::unique_ptr<OwnedFile> file = std::move(file_);
  if (!CloseNow(file->handle)) RaiseWriteError(static_cast<int>(GetLastError()));
}

bool PartialFile::FlushAndClose() {
  if (!file_) return false;
  const std::unique_ptr<OwnedFile> file = std::move(file_);
  const bool flushed = FlushFileBuffers(file->handle.get()) != FALSE;
  return CloseNow(file->handle) && flushed;
}

}  // namespace tarnpro
