#include <windows.h>

#include <memory>
#include <string>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/win_handle.h"
#include "launcher/background_run.h"

namespace tarnpro {

namespace {

class WinBackgroundStarter final : public BackgroundStarter {
 public:
  explicit WinBackgroundStarter(std::string own_executable)
      : own_executable_(std::move(own_executable)) {}

  void StartBackgroundTransfer() override {
    const std::wstring application = PathFromUtf8(own_executable_).wstring();
    std::wstring command_line =
        L"\"" + application + L"\" " + PathFromUtf8(kBackgroundArgument).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Never a window of its own, never the focus.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    // Below normal, so the till's own programs keep the processor; the
    // transfer lowers its I/O itself (background mode is set from inside).
    const DWORD flags = BELOW_NORMAL_PRIORITY_CLASS | CREATE_NO_WINDOW | DETACHED_PROCESS;
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, nullptr, &startup, &info)) {
      const DWORD code = GetLastError();
      throw Error("background transfer not started: error " + std::to_string(code) + " (" +
                  SystemErrorText(static_cast<int>(code)) + ")");
    }
    const UniqueHandle process(info.hProcess);
    const UniqueHandle thread(info.hThread);
  }

 private:
  std::string own_executable_;
};

}  // namespace

std::unique_ptr<BackgroundStarter> MakeSystemBackgroundStarter(const std::string& own_executable) {
  return std::make_unique<WinBackgroundStarter>(own_executable);
}

}  // namespace tarnpro
