#include <windows.h>

#include <memory>
#include <string>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/process_start.h"
#include "base/win_handle.h"

namespace tarnpro {

namespace {

class WinProcessStarter : public ProcessStarter {
 public:
  void Start(const std::string& program_path) override {
    const std::wstring application = PathFromUtf8(program_path).wstring();
    // The application name selects the program; the command line only
    // repeats it as argv[0], quoted, so blanks in the path cannot make the
    // system try a program at a prefix of it.
    std::wstring command_line = L"\"" + application + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // Normal priority, whatever the launcher runs at: a launcher started by a
    // scheduled task runs below normal, and the system would hand that on;
    // the system's default error mode, not the launcher's quiet one.
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        NORMAL_PRIORITY_CLASS | CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr,
                        &startup, &info)) {
      const DWORD code = GetLastError();
      throw Error("Falha ao executar \"" + program_path + "\": erro " + std::to_string(code) +
                  " (" + SystemErrorText(static_cast<int>(code)) + ")");
    }
    // The launcher neither watches the program nor reads its exit code.
    const UniqueHandle process(info.hProcess);
    const UniqueHandle thread(info.hThread);
  }
};

}  // namespace

std::unique_ptr<ProcessStarter> MakeSystemProcessStarter() {
  return std::make_unique<WinProcessStarter>();
}

}  // namespace tarnpro
