/*
 * Turns a system error code into the exception for failed writes, with a type of its own for a
 * full disk.
 */
#include "download/partial_file.h"

#include "base/error.h"
#include "base/fs_utf8.h"

namespace tarnpro {

void PartialFile::RaiseWriteError(int code) const {
  const std::string message = "Unable to write file \"" + path_ + "\": " + SystemErrorText(code);
  if (IsDiskFullCode(code)) throw DiskFullError(message);
  throw Error(message);
}

}  // namespace tarnpro
