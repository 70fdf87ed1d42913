#include <cerrno>
#include <string>
#include <system_error>

#include "base/fs_utf8.h"

namespace tarnpro {

std::string SystemErrorText(int code) { return std::system_category().message(code); }

bool IsDiskFullCode(int code) { return code == ENOSPC || code == EDQUOT; }

}  // namespace tarnpro
