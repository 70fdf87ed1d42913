#include <windows.h>

#include <optional>
#include <tuple>

#include "base/fs_utf8.h"
#include "base/same_file.h"
#include "base/win_handle.h"

namespace tarnpro {

namespace {

using FileId = std::tuple<DWORD, DWORD, DWORD>;

std::optional<FileId> IdOf(const std::string& path) {
  // Backup semantics open folders too; no access is asked for.
  const UniqueHandle handle = OwnValidHandle(CreateFileW(
      PathFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
  const auto first = IdOf(a);
  return first && first == IdOf(b);
}

}  // namespace tarnpro
