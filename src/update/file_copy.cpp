#include "update/file_copy.h"

#include <exception>

#include "base/atomic_replace.h"

namespace tarnpro {

bool CopyFileKeepingTime(const std::string& source, const std::string& target,
                         std::string* failure) {
  try {
    // Fails while the target runs or is locked; the old executable then stays.
    CopyFileAtomically(source, target);
    return true;
  } catch (const std::exception& error) {
    if (failure) *failure = error.what();
    return false;
  }
}

}  // namespace tarnpro
