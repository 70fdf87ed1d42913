#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/win_handle.h"
#include "formats/zip_entry_output.h"

namespace tarnpro {

struct ZipEntryOutput::Handle {
  UniqueHandle file;
  std::filesystem::path native;  // of the file open, in the system's form
};

namespace {

// Seconds between 1601-01-01, where FILETIME counts from, and 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600;

// FILETIME counts ticks of 100 nanoseconds, 10000000 to the second: unix second 1 becomes
// 116444736010000000, split into two 32-bit halves.
FILETIME FileTimeOf(std::int64_t unix_seconds) {
  const auto ticks = static_cast<std::uint64_t>((unix_seconds + kFileTimeEpochOffset) * 10000000);
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

ZipEntryOutput::ZipEntryOutput() : handle_(std::make_unique<Handle>()) {}

ZipEntryOutput::~ZipEntryOutput() { Discard(); }

void ZipEntryOutput::Open(const std::string& path) {
  Discard();
  handle_->native = PathFromUtf8(path).make_preferred();
  // Shared for reading and writing, as the C library opens a file it writes.
  handle_->file = OwnValidHandle(CreateFileW(handle_->native.c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // path_ is still empty here, so a later Discard does not delete what already stands under that
  // name.
  if (handle_->file == nullptr) {
    throw Error("Não foi possível gravar o arquivo " + Utf8FromPath(handle_->native));
  }
  path_ = path;
}

void ZipEntryOutput::Write(const unsigned char* data, std::size_t count) {
  while (count > 0) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_->file.get(), data, piece, &written, nullptr)) Fail();
    // A full disk may take part of a write and refuse the rest.
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      Fail();
    }
    data += written;
    count -= written;
  }
}

void ZipEntryOutput::Commit(std::optional<std::int64_t> modified) {
  if (modified) {
    const FILETIME time = FileTimeOf(*modified);
    (void)SetFileTime(handle_->file.get(), nullptr, nullptr, &time);
  }
  if (!CloseNow(handle_->file)) Fail();
  path_.clear();
}

void ZipEntryOutput::Discard() noexcept {
  if (path_.empty()) return;
  // Closed first: the handle was opened without delete sharing, so DeleteFileW would fail while it
  // is open.
  handle_->file.reset();
  DeleteFileW(handle_->native.c_str());
  path_.clear();
}

void ZipEntryOutput::Fail() {
  const int code = static_cast<int>(GetLastError());
  const std::string shown = Utf8FromPath(handle_->native);
  Discard();
  const std::string message = "Não foi possível gravar o arquivo " + shown;
  if (IsDiskFullCode(code)) throw DiskFullError(message + ": " + SystemErrorText(code));
  throw Error(message);
}

}  // namespace tarnpro
