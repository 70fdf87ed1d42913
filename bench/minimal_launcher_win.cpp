// The yardstick of scripts/bench-startup.py: the least a launcher must do,
// a Win32 program that opens a window and starts TarnProSis.exe beside
// itself at once, then ends. Its time from start to the main program's start
// is what TarnPro.exe may take beyond its fixed waits.
#include <windows.h>

#include <string>

namespace {

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcW(window, message, w, l);
}

std::wstring MainProgramPath() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"TarnProSis.exe";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"MinimalLauncher";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, L"MinimalLauncher", L"Minimal launcher", WS_POPUP | WS_VISIBLE,
                                100, 100, 400, 200, nullptr, nullptr, instance, nullptr);
  UpdateWindow(window);
  const std::wstring program = MainProgramPath();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  DestroyWindow(window);
  return 0;
}
