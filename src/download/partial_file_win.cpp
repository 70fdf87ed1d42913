#include <windows.h>

#include <algorithm>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "download/partial_file.h"

namespace tarnpro {

namespace {

HANDLE Handle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

PartialFile::PartialFile(const std::string& path) : path_(path) {
  // Others may read it (the signature check does, after the close), nobody
  // may write to it meanwhile.
  const HANDLE handle = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw Error("Unable to create file \"" + path +
                "\": " + SystemErrorText(static_cast<int>(GetLastError())));
  }
  file_ = reinterpret_cast<std::intptr_t>(handle);
}

PartialFile::~PartialFile() {
  if (file_ != -1) CloseHandle(Handle(file_));
}

void PartialFile::Append(const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(Handle(file_), data, chunk, &written, nullptr)) {
      RaiseWriteError(static_cast<int>(GetLastError()));
    }
    // A full disk may take part of a write and refuse the rest.
    if (written == 0) RaiseWriteError(ERROR_DISK_FULL);
    data += written;
    size -= written;
  }
}

void PartialFile::Restart() {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(Handle(file_), start, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(Handle(file_))) {
    RaiseWriteError(static_cast<int>(GetLastError()));
  }
}

void PartialFile::Close() {
  if (file_ == -1) return;
  const HANDLE handle = Handle(file_);
  file_ = -1;
  if (!CloseHandle(handle)) RaiseWriteError(static_cast<int>(GetLastError()));
}

bool PartialFile::FlushAndClose() {
  if (file_ == -1) return false;
  const HANDLE handle = Handle(file_);
  file_ = -1;
  const bool flushed = FlushFileBuffers(handle) != FALSE;
  return CloseHandle(handle) != FALSE && flushed;
}

}  // namespace tarnpro
