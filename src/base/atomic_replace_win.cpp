/*
 * Takes a temporary file on Windows from its creation to the final move: an unused name is
 * claimed, content is written and flushed, attributes are carried over and the file is moved onto
 * the target. The writing steps open the file by path and without sharing, so the handle of one
 * step must be closed before the next can open it.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/atomic_replace.h"
#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/win_handle.h"

namespace tarnpro {

namespace {

using FileHandle = UniqueHandle;

std::atomic<unsigned> temp_counter{0};

std::wstring Wide(const std::string& utf8) { return PathFromUtf8(utf8).wstring(); }

[[noreturn]] void RaiseLastError(const std::string& what, DWORD code) {
  const std::string message = what + ": " + SystemErrorText(static_cast<int>(code));
  if (IsDiskFullCode(static_cast<int>(code))) throw DiskFullError(message);
  throw Error(message);
}

FileHandle OpenFile(const std::string& path, DWORD disposition) {
  HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  return OwnValidHandle(handle);
}

}  // namespace

std::string CreateTemporaryFileBeside(const std::string& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tmp = target + "." + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(temp_counter++) + ".tmp";
    FileHandle file = OpenFile(tmp, CREATE_NEW);
    if (file) return tmp;
    const DWORD code = GetLastError();
    // Only a taken name is worth another attempt, which uses the next counter value; a missing
    // folder, say, raises at once.
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      RaiseLastError("Cannot create a temporary file beside \"" + target + "\"", code);
    }
  }
  throw Error("Cannot create a temporary file beside \"" + target + "\": too many leftovers");
}

namespace detail {

void WriteAndFlush(const std::string& path, std::string_view bytes) {
  FileHandle file = OpenFile(path, TRUNCATE_EXISTING);
  if (!file) RaiseLastError("Cannot write file \"" + path + "\"", GetLastError());
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit count, so the size is cut before the cast; 2621440 bytes are
    // offered as 1048576, 1048576 and 524288.
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 20);
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(chunk), &written, nullptr)) {
      RaiseLastError("Cannot write file \"" + path + "\"", GetLastError());
    }
    done += written;
  }
  if (!FlushFileBuffers(file.get())) {
    RaiseLastError("Cannot write file \"" + path + "\"", GetLastError());
  }
  if (!CloseNow(file)) {
    RaiseLastError("Cannot write file \"" + path + "\"", GetLastError());
  }
}

void CopyAndFlush(const std::string& source, const std::string& path) {
  const std::string failure = "Cannot copy \"" + source + "\" to \"" + path + "\"";
  // FILE_SHARE_READ lets others read the source, but the open fails while somebody holds it open
  // for writing, and new writers are kept out during the copy.
  HANDLE in_handle = CreateFileW(Wide(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in_handle == INVALID_HANDLE_VALUE) RaiseLastError(failure, GetLastError());
  const FileHandle in(in_handle);
  LARGE_INTEGER size{};
  FILETIME modified{};
  if (!GetFileSizeEx(in.get(), &size) || !GetFileTime(in.get(), nullptr, nullptr, &modified)) {
    RaiseLastError(failure, GetLastError());
  }
  FileHandle out = OpenFile(path, TRUNCATE_EXISTING);
  if (!out) RaiseLastError(failure, GetLastError());
  // A full disk may take part of a write and refuse the rest, so every
  // count is checked, and so is the total.
  std::vector<char> buffer(1 << 20);
  LONGLONG total = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      RaiseLastError(failure, GetLastError());
    }
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(out.get(), buffer.data(), got, &written, nullptr)) {
      RaiseLastError(failure, GetLastError());
    }
    // WriteFile reported success here, so GetLastError has no reason to give; a short count is
    // reported as a full disk.
    if (written != got) RaiseLastError(failure, ERROR_DISK_FULL);
    total += got;
  }
  if (total != size.QuadPart) throw Error(failure + ": the source changed while it was copied");
  // The time is set after the last write, which would change it, and before the flush, so that it
  // reaches the disk too; the null arguments leave the creation and access times alone.
  if (!SetFileTime(out.get(), nullptr, nullptr, &modified) || !FlushFileBuffers(out.get())) {
    RaiseLastError(failure, GetLastError());
  }
  if (!CloseNow(out)) RaiseLastError(failure, GetLastError());
}

void CopyFileMode(const std::string& target, const std::string& tmp) {
  const DWORD attributes = GetFileAttributesW(Wide(target).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // A hidden file that also has the archive attribute, 0x22, gives 0x02; with neither hidden nor
  // system set, tmp is left as it is.
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (kept != 0 && !SetFileAttributesW(Wide(tmp).c_str(), kept)) {
    RaiseLastError("Cannot set the attributes of \"" + tmp + "\"", GetLastError());
  }
}

}  // namespace detail

void ReplaceFileAtomically(const std::string& tmp, const std::string& target) {
  const DWORD attributes = GetFileAttributesW(Wide(target).c_str());
  // A missing target and a folder both pass: the first has nothing to protect, the second is left
  // to MoveFileExW, which does not replace folders.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw Error("Cannot replace \"" + target + "\": the file is read-only");
  }
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
  // which readers could see half done.
  if (!MoveFileExW(Wide(tmp).c_str(), Wide(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    RaiseLastError("Cannot replace \"" + target + "\"", GetLastError());
  }
}

}  // namespace tarnpro
