#include <filesystem>

#include "child_process.h"
#include "launcher/fs_utf8.h"

namespace tarnpro::testing {

std::string ProcessHelperPath() {
  // Test programs sit in build/src/<folder>; the helper in build/src/syscheck.
  const auto own = PathFromUtf8(OwnExecutablePath());
  auto helper = own.parent_path().parent_path() / "syscheck" / "tarnpro_process_helper";
#if defined(_WIN32)
  helper += ".exe";
#endif
  return Utf8FromPath(helper);
}

}  // namespace tarnpro::testing
