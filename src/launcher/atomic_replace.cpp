/*
 * Writes the bytes to a temporary file and replaces the target last; a failure after its creation
 * deletes the temporary and is rethrown.
 */
#include "launcher/atomic_replace.h"

#include "launcher/fs_utf8.h"

namespace tarnpro {

void WriteFileAtomically(const std::string& target, const std::string& bytes) {
  const std::string tmp = CreateTemporaryFileBeside(target);
  try {
    detail::WriteAndFlush(tmp, bytes);
    detail::CopyFileMode(target, tmp);
    ReplaceFileAtomically(tmp, target);
  } catch (...) {
    DeleteFileIfPresent(tmp);
    throw;
  }
}

}  // namespace tarnpro
