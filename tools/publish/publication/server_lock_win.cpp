#include <windows.h>

#include <chrono>
#include <thread>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/win_handle.h"
#include "file_output.h"
#include "server_lock.h"

namespace tarnpro::publish {

// The lock is the file opened with no sharing at all: while one command has
// it open, every other open fails.
ServerLock::ServerLock(const std::string& path, int wait_ms) : path_(path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    MakeFolder(Utf8FromPath(PathFromUtf8(path).parent_path()));
    const HANDLE file = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(file);
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
        error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) {
      throw Error("Cannot open the lock \"" + path +
                  "\": " + SystemErrorText(static_cast<int>(error)));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Error("Another tarnpro-publish command is publishing to this folder (" + path +
                  " is locked); run this one when it has ended");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ServerLock::~ServerLock() {
  UniqueHandle(reinterpret_cast<HANDLE>(handle_)).reset();  // gives the lock up
  // Another command may have opened it meanwhile: then it stays.
  if (remove_) DeleteFileW(PathFromUtf8(path_).c_str());
}

}  // namespace tarnpro::publish
