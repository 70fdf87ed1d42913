#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/single_launcher.h"
#include "base/win_handle.h"

namespace tarnpro {

namespace {

// The folder's path as the system resolves it: drive letters of network
// shares as "\\server\share", 8.3 short names as long ones, links followed.
// Empty when the folder cannot be opened.
std::wstring FinalFolderPath(const std::wstring& path) {
  const UniqueHandle folder = OwnValidHandle(CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return {};
  // Asked once more with the room the first answer names, when it was short.
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD length = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    length = GetFinalPathNameByHandleW(folder.get(), final_path.data(),
                                       static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    if (length < final_path.size()) break;
    final_path.assign(length, L'\0');
  }
  if (length == 0 || length >= final_path.size()) return {};
  final_path.resize(length);
  // "\\?\UNC\server\share" and "\\?\C:\" as the plain forms they stand for.
  if (final_path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + final_path.substr(7);
  if (final_path.rfind(L"\\\\?\\", 0) == 0) return final_path.substr(4);
  return final_path;
}

// A name for the folder that every spelling of it shares (a drive letter or
// its share's name, a short name, another case): its final path without a
// final separator, in upper case, hashed (names of kernel objects may not
// hold "\"). Where the folder cannot be opened, its full path stands in.
std::wstring FolderKey(const std::string& base_folder) {
  std::wstring path = PathFromUtf8(base_folder).wstring();
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (std::wstring final_path = FinalFolderPath(path); !final_path.empty()) {
    path = std::move(final_path);
  } else {
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
    if (length > 0 && length < MAX_PATH * 4) path.assign(full, length);
  }
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const wchar_t c : path) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  std::wstring text(16, L'0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = L"0123456789abcdef"[hash & 0xF];
  return text;
}

// One per session: a second launcher of the same session brings this one's
// window forward.
std::wstring SessionMutexName(const std::string& base_folder) {
  return L"Local\\TarnPro-" + FolderKey(base_folder);
}

// One on the whole machine: two users of one terminal server may share a
// base folder, and only one launcher may update it.
std::wstring MachineMutexName(const std::string& base_folder) {
  return L"Global\\TarnPro-" + FolderKey(base_folder) + L"-atualizacao";
}

// Window handles are valid in their own session only.
std::wstring WindowMappingName(const std::string& base_folder) {
  return L"Local\\TarnPro-" + FolderKey(base_folder) + L"-janela";
}

class MutexLock final : public LauncherLock {
 public:
  MutexLock(UniqueHandle mutex, std::string base_folder, bool announces)
      : mutex_(std::move(mutex)), base_folder_(std::move(base_folder)), announces_(announces) {}

  void AnnounceWindow(std::uintptr_t window) override {
    if (!announces_) return;
    mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(std::uint64_t),
                                      WindowMappingName(base_folder_).c_str()));
    if (!mapping_) return;
    void* view = MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, sizeof(std::uint64_t));
    if (view == nullptr) return;
    *static_cast<volatile std::uint64_t*>(view) = window;
    UnmapViewOfFile(view);
  }

  // The byte-range lock of the folder's lock file, held as long as this.
  void HoldFile(UniqueHandle file) { file_ = std::move(file); }

 private:
  UniqueHandle mutex_;
  UniqueHandle mapping_;
  UniqueHandle file_;  // closing it releases its byte-range lock
  std::string base_folder_;
  bool announces_;
};

// The mutex stands for the lock while it exists: it exists exactly as long
// as a launcher holds a handle of it, and the system closes that handle
// however the launcher ends.
LockAttempt TryMutex(const std::wstring& name, const std::string& base_folder, bool announces,
                     std::unique_ptr<MutexLock>& lock) {
  lock.reset();
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  const DWORD error = GetLastError();
  // Made by a launcher of another user or an elevated one, whose object this
  // one may not open; or none can be made at all.
  if (!mutex) return LockAttempt::kUnusable;
  if (error == ERROR_ALREADY_EXISTS) return LockAttempt::kHeld;
  lock = std::make_unique<MutexLock>(std::move(mutex), base_folder, announces);
  return LockAttempt::kTaken;
}

// The lock file's first byte locked for this launcher alone. Kernel objects
// are one machine's; a byte-range lock on a file of a shared folder is
// passed to the file server and so reaches the launchers of other PCs too.
// The lock goes with the handle, however the launcher ends. The file is
// never deleted (a launcher may be about to lock it) and holds nothing.
LockAttempt TryFileLock(const std::string& base_folder, UniqueHandle& held) {
  const std::wstring path = PathFromUtf8(JoinPath(base_folder, kLauncherLockFileName)).wstring();
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Read and write access, where Wine and some file servers turn an
  // exclusive lock on a handle without write access into a shared one; a
  // user who may only read a file another user made still locks with read
  // access alone.
  UniqueHandle file =
      OwnValidHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file && GetLastError() == ERROR_ACCESS_DENIED) {
    file = OwnValidHandle(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!file) return LockAttempt::kUnusable;
  OVERLAPPED start{};
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                  &start)) {
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockAttempt::kHeld
                                                                      : LockAttempt::kUnusable;
  }
  held = std::move(file);
  return LockAttempt::kTaken;
}

}  // namespace

LockAttempt TrySessionLock(const std::string& base_folder, std::unique_ptr<LauncherLock>& lock) {
  std::unique_ptr<MutexLock> session;
  const LockAttempt attempt = TryMutex(SessionMutexName(base_folder), base_folder, true, session);
  lock = std::move(session);
  return attempt;
}

// The machine's mutex first (cheap, and it keeps the sessions of one
// terminal server apart even where the folder's file system ignores
// byte-range locks), then the lock file for the other PCs of a shared folder.
LockAttempt TryMachineLock(const std::string& base_folder, std::unique_ptr<LauncherLock>& lock) {
  lock.reset();
  std::unique_ptr<MutexLock> machine;
  const LockAttempt attempt = TryMutex(MachineMutexName(base_folder), base_folder, false, machine);
  if (attempt != LockAttempt::kTaken) return attempt;
  UniqueHandle file;
  if (const LockAttempt on_file = TryFileLock(base_folder, file); on_file != LockAttempt::kTaken) {
    return on_file;
  }
  machine->HoldFile(std::move(file));
  lock = std::move(machine);
  return LockAttempt::kTaken;
}

std::uintptr_t AnnouncedLauncherWindow(const std::string& base_folder) {
  const UniqueHandle mapping(
      OpenFileMappingW(FILE_MAP_READ, FALSE, WindowMappingName(base_folder).c_str()));
  if (!mapping) return 0;
  const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(std::uint64_t));
  if (view == nullptr) return 0;
  const auto window =
      static_cast<std::uintptr_t>(*static_cast<const volatile std::uint64_t*>(view));
  UnmapViewOfFile(view);
  return window;
}

}  // namespace tarnpro
