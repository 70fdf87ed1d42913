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

// The owner of a handle from a function that reports failure as
// INVALID_HANDLE_VALUE (CreateFileW, CreateToolhelp32Snapshot): empty then.
inline UniqueHandle OwnValidHandle(HANDLE handle) {
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Memory the system allocated with LocalAlloc for the caller.
template <typename Pointer>
using LocalMemory = WinOwned<Pointer, &LocalFree>;

}  // namespace tarnpro
