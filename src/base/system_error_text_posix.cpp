#include <string>
#include <system_error>

#include "base/fs_utf8.h"

namespace tarnpro {

std::string SystemErrorText(int code) { return std::system_category().message(code); }

}  // namespace tarnpro
