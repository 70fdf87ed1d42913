#include <windows.h>

#include <string>

#include "base/fs_utf8.h"

namespace tarnpro {

std::string OwnExecutablePath() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return Utf8FromPath(std::filesystem::path(buffer));
}

}  // namespace tarnpro
