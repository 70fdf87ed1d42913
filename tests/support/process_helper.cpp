#include <filesystem>

#include "base/fs_utf8.h"
#include "child_process.h"

namespace tarnpro::test_support {

std::string ProcessHelperPath() {
  // Test programs sit in build/src/<folder>; the helper in build/src/syscheck.
  const auto own = PathFromUtf8(OwnExecutablePath());
  auto helper = own.parent_path().parent_path() / "syscheck" / "tarnpro_process_helper";
#if defined(_WIN32)
  helper += ".exe";
#endif
  return Utf8FromPath(helper);
}

}  // namespace tarnpro::test_support
