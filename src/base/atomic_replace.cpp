#include "base/atomic_replace.h"

#include "base/fs_utf8.h"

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
