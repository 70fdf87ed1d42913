#include "download/partial_file.h"

#include <cerrno>

#include "base/error.h"
#include "base/fs_utf8.h"

namespace tarnpro {

PartialFile::PartialFile(const std::string& path) : path_(path) {
  errno = 0;
  stream_.open(PathFromUtf8(path), std::ios::binary | std::ios::out | std::ios::trunc);
  if (!stream_.is_open()) {
    const int code = errno;
    throw Error("Unable to create file \"" + path +
                "\": " + SystemErrorText(code != 0 ? code : ENOENT));
  }
}

void PartialFile::Append(const char* data, std::size_t size) {
  errno = 0;
  if (!stream_.write(data, static_cast<std::streamsize>(size))) RaiseWriteError();
}

void PartialFile::Restart() {
  errno = 0;
  stream_.close();
  stream_.clear();
  stream_.open(PathFromUtf8(path_), std::ios::binary | std::ios::out | std::ios::trunc);
  if (!stream_.is_open()) RaiseWriteError();
}

void PartialFile::Close() {
  if (!stream_.is_open()) return;
  errno = 0;
  stream_.close();
  if (stream_.fail()) RaiseWriteError();
}

void PartialFile::RaiseWriteError() const {
  const int code = errno;
  throw Error("Unable to write file \"" + path_ + "\": " + SystemErrorText(code != 0 ? code : EIO));
}

}  // namespace tarnpro
