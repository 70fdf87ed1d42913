/*
 * Records flushes and moves by swapping two import table slots while a FlushRecorder lives. The
 * constructor clears the list, saves the old pointers and patches in RecordingFlush and
 * RecordingMove, which note a call and pass it on through the saved pointers; the destructor puts
 * those back. One mutex guards the list and the failing switch. Recorders must not overlap: a
 * second one would save the recording functions as the real ones, and they would then call
 * themselves.
 */
#include <windows.h>

#include <mutex>

#include "base/fs_utf8.h"
#include "flush_recorder.h"

// The import table slots through which every call of the program goes.
extern "C" {
extern void* __imp_FlushFileBuffers;
extern void* __imp_MoveFileExW;
}

namespace tarnpro::testing {

namespace {

using FlushFunction = BOOL(WINAPI*)(HANDLE);
using MoveFunction = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);

std::mutex mutex;
std::vector<FileEvent> recorded;
FlushFunction real_flush = nullptr;
MoveFunction real_move = nullptr;
bool failing = false;

std::string Identity(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  // A handle that gives no file information yields an empty identity, and the event is recorded
  // with it.
  if (!GetFileInformationByHandle(file, &info)) return {};
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
         ":" + std::to_string(info.nFileIndexLow);
}

std::string IdentityOfPath(const wchar_t* path) {
  // No access rights are needed to read the identity, full sharing avoids conflicts with handles
  // open elsewhere, and FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened.
  HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string identity = Identity(file);
  CloseHandle(file);
  return identity;
}

void Record(FileEvent event) {
  std::lock_guard lock(mutex);
  recorded.push_back(std::move(event));
}

BOOL WINAPI RecordingFlush(HANDLE file) {
  // Recorded first, so a flush made to fail is in the list too. Record takes and releases the
  // mutex itself, so it must not be called with the lock held.
  Record({FileEvent::Kind::kFlush, Identity(file), {}, false});
  bool fail = false;
  {
    std::lock_guard lock(mutex);
    fail = failing;
  }
  if (fail) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return real_flush(file);
}

BOOL WINAPI RecordingMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
  // Must come before the move, while the old name still leads to the file.
  const std::string identity = IdentityOfPath(from);
  const BOOL moved = real_move(from, to, flags);
  if (moved) {
    Record({FileEvent::Kind::kRename, identity, Utf8FromPath(to),
            (flags & MOVEFILE_WRITE_THROUGH) != 0});
  }
  return moved;
}

void Patch(void** slot, void* function) {
  DWORD old_protection = 0;
  // The slot's page may be read-only, so it is made writable for the store and then gets its
  // former protection back. VirtualProtect needs somewhere to put the previous value, so the
  // second call reuses old_protection.
  VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old_protection);
  *slot = function;
  VirtualProtect(slot, sizeof(void*), old_protection, &old_protection);
}

}  // namespace

std::string FileIdentity(const std::string& path) {
  return IdentityOfPath(PathFromUtf8(path).wstring().c_str());
}

FlushRecorder::FlushRecorder() {
  std::lock_guard lock(mutex);
  recorded.clear();
  real_flush = reinterpret_cast<FlushFunction>(__imp_FlushFileBuffers);
  real_move = reinterpret_cast<MoveFunction>(__imp_MoveFileExW);
  Patch(&__imp_FlushFileBuffers, reinterpret_cast<void*>(&RecordingFlush));
  Patch(&__imp_MoveFileExW, reinterpret_cast<void*>(&RecordingMove));
}

void FlushRecorder::FailFlushes() {
  std::lock_guard lock(mutex);
  failing = true;
}

FlushRecorder::~FlushRecorder() {
  std::lock_guard lock(mutex);
  failing = false;
  Patch(&__imp_FlushFileBuffers, reinterpret_cast<void*>(real_flush));
  Patch(&__imp_MoveFileExW, reinterpret_cast<void*>(real_move));
}

std::vector<FileEvent> FlushRecorder::events() const {
  std::lock_guard lock(mutex);
  return recorded;
}

}  // namespace tarnpro::testing
