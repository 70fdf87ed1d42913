#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "base/fs_utf8.h"
#include "base/single_launcher.h"

namespace tarnpro {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// A name for the folder that every spelling of it shares: the full path
// without a final separator, in upper case, hashed (names of kernel objects
// may not hold "\").
std::wstring FolderKey(const std::string& base_folder) {
  std::wstring path = PathFromUtf8(base_folder).wstring();
  wchar_t full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
  if (length > 0 && length < MAX_PATH * 4) path.assign(full, length);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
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
  MutexLock(HANDLE mutex, std::string base_folder, bool announces)
      : mutex_(mutex), base_folder_(std::move(base_folder)), announces_(announces) {}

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

 private:
  UniqueHandle mutex_;
  UniqueHandle mapping_;
  std::string base_folder_;
  bool announces_;
};

// The mutex stands for the lock while it exists: it exists exactly as long
// as a launcher holds a handle of it, and the system closes that handle
// however the launcher ends.
LockAttempt TryMutex(const std::wstring& name, const std::string& base_folder, bool announces,
                     std::unique_ptr<LauncherLock>& lock) {
  lock.reset();
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  const DWORD error = GetLastError();
  // Made by a launcher of another user or an elevated one, whose object this
  // one may not open; or none can be made at all.
  if (mutex == nullptr) return LockAttempt::kUnusable;
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return LockAttempt::kHeld;
  }
  lock = std::make_unique<MutexLock>(mutex, base_folder, announces);
  return LockAttempt::kTaken;
}

}  // namespace

LockAttempt TrySessionLock(const std::string& base_folder, std::unique_ptr<LauncherLock>& lock) {
  return TryMutex(SessionMutexName(base_folder), base_folder, true, lock);
}

LockAttempt TryMachineLock(const std::string& base_folder, std::unique_ptr<LauncherLock>& lock) {
  return TryMutex(MachineMutexName(base_folder), base_folder, false, lock);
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
