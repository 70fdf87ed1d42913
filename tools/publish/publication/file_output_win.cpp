/*
 * Flushes a file by opening it again by name and calling FlushFileBuffers, which needs a handle
 * with write access.
 */
#include <windows.h>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/win_handle.h"
#include "file_output.h"

namespace tarnpro::publish {

void FlushToDisk(const std::string& path) {
  // Sharing read, write and delete allows other handles to the file to stay open meanwhile.
  UniqueHandle file =
      OwnValidHandle(CreateFileW(PathFromUtf8(path).wstring().c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || !FlushFileBuffers(file.get()) || !CloseNow(file)) {
    throw Error("Cannot write \"" + path +
                "\": " + SystemErrorText(static_cast<int>(GetLastError())));
  }
}

}  // namespace tarnpro::publish
