/*
 * Starts a program with CreateProcessW and keeps its process handle in Impl, null when there is
 * nothing to end. Kill, which the destructor also calls, terminates the process and closes the
 * handle; a second call returns at once. Wine is recognised by an extra export of ntdll.dll.
 */
#include <windows.h>
//
#include <gtest/gtest.h>

#include "base/fs_utf8.h"
#include "child_process.h"

namespace tarnpro::test_support {

struct ChildProcess::Impl {
  HANDLE process = nullptr;
};

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments)
    : impl_(std::make_unique<Impl>()) {
  const std::wstring application = PathFromUtf8(path).wstring();
  // Windows takes one string, not an array: the quotes keep a path with spaces together as the
  // first argument.
  std::wstring command_line = L"\"" + application + L"\"";
  for (const std::string& argument : arguments) {
    command_line += L" \"" + PathFromUtf8(argument).wstring() + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                                      FALSE, 0, nullptr, nullptr, &startup, &info);
  EXPECT_TRUE(started) << "cannot start " << path << ": error " << GetLastError();
  if (started) {
    CloseHandle(info.hThread);
    impl_->process = info.hProcess;
  }
}

ChildProcess::~ChildProcess() { Kill(); }

void ChildProcess::Kill() {
  if (impl_->process == nullptr) return;
  TerminateProcess(impl_->process, 1);
  // TerminateProcess only begins the ending; this wait makes sure the process is gone on return.
  WaitForSingleObject(impl_->process, INFINITE);
  CloseHandle(impl_->process);
  impl_->process = nullptr;
}

bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace tarnpro::test_support
