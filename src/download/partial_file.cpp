/*
 * Builds the write error that both platform versions raise, from path and system code.
 */
#include "download/partial_file.h"

#include "base/error.h"
#include "base/fs_utf8.h"

namespace tarnpro {

void PartialFile::RaiseWriteError(int code) const {
  throw Error("Unable to write file \"" + path_ + "\": " + SystemErrorText(code));
}

}  // namespace tarnpro
