// Owners of Win32 handles: each handle is released by its own function when
// its owner goes, on every path out.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace tarnpro {

// Releases a handle with Release, unless it is null.
template <auto Release>
struct WinReleaser {
  template <typename Handle>
  void operator()(Handle handle) const noexcept {
    if (handle != nullptr) Release(handle);
  }
};

// The owner of a handle of pointer type Handle, released by Release.
template <typename Handle, auto Release>
using WinOwned = std::unique_ptr<std::remove_pointer_t<Handle>, WinReleaser<Release>>;

// A kernel object (file, mutex, mapping, process, snapshot) closed with
// CloseHandle.
using UniqueHandle = WinOwned<HANDLE, &CloseHandle>;

// Null for INVALID_HANDLE_VALUE, the failure of CreateFileW,
// CreateToolhelp32Snapshot and IcmpCreateFile, so that no owner releases it.
inline HANDLE NullIfInvalid(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// The owner of a handle from a function that reports failure as
// INVALID_HANDLE_VALUE: empty then.
inline UniqueHandle OwnValidHandle(HANDLE handle) { return UniqueHandle(NullIfInvalid(handle)); }

// Closes the handle now; false (GetLastError set) when the system reports a
// failure, as it may for a file whose data did not reach the disk.
inline bool CloseNow(UniqueHandle& handle) {
  return handle == nullptr || CloseHandle(handle.release()) != FALSE;
}

// A library loaded at run time, freed with FreeLibrary.
using UniqueLibrary = WinOwned<HMODULE, &FreeLibrary>;

// Releases a handle with a function found at run time in a loaded library,
// which no template argument can name.
template <typename Handle>
struct LoadedReleaser {
  BOOL(WINAPI* release)(Handle) = nullptr;
  void operator()(Handle handle) const noexcept {
    if (handle != nullptr && release != nullptr) release(handle);
  }
};

// The owner of a handle released by a function found at run time.
template <typename Handle>
using LoadedOwned = std::unique_ptr<std::remove_pointer_t<Handle>, LoadedReleaser<Handle>>;

// Memory the system allocated with LocalAlloc for the caller.
template <typename Pointer>
using LocalMemory = WinOwned<Pointer, &LocalFree>;

}  // namespace tarnpro
