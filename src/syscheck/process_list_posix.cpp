#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "base/folder_path.h"
#include "syscheck/process_list.h"

namespace tarnpro {

namespace {

// The executable's path from /proc/<pid>/exe; empty when it cannot be read
// (another user's process, a kernel thread).
std::string ExeLinkTarget(const std::filesystem::path& process_dir) {
  const std::string link = (process_dir / "exe").string();
  std::string buffer(4096, '\0');
  const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<std::size_t>(n));
  // A replaced or removed executable keeps its name with this mark.
  static const std::string kDeleted = " (deleted)";
  if (buffer.size() > kDeleted.size() &&
      buffer.compare(buffer.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    buffer.resize(buffer.size() - kDeleted.size());
  }
  return buffer;
}

// argv[0] from /proc/<pid>/cmdline: readable for every process, and not cut
// to 15 bytes like the command name in /proc/<pid>/comm.
std::string FirstArgument(const std::filesystem::path& process_dir) {
  std::ifstream in(process_dir / "cmdline", std::ios::binary);
  std::string argv0;
  std::getline(in, argv0, '\0');
  return argv0;
}

class ProcListing : public ProcessLister {
 public:
  std::vector<std::string> ExecutableNames() override {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec) return names;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string pid = it->path().filename().string();
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string path = ExeLinkTarget(it->path());
      if (path.empty()) path = FirstArgument(it->path());
      if (!path.empty()) names.push_back(NamePart(path));
    }
    return names;
  }
};

}  // namespace

std::unique_ptr<ProcessLister> MakeSystemProcessLister() { return std::make_unique<ProcListing>(); }

}  // namespace tarnpro
