// Program entry of TarnPro.exe: starts the GUI, creates the launcher window
// and runs the event loop. Every event handler of the window runs under the
// general error handler.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/fs_utf8.h"
#include "base/process_start.h"
#include "base/single_launcher.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "launcher/background_run.h"
#include "launcher/startup_sequence.h"
#include "launcher/uprincipal.h"
#include "net/http_transport.h"
#include "syscheck/ping.h"
#include "syscheck/process_list.h"
#include "ui/gui_win.h"
#include "ui/hidden_view.h"
#include "ui/launcher_view_win.h"

namespace tarnpro {
namespace {

// Exit code when the user ends the program from the error dialog.
constexpr UINT kAbortExitCode = 3;

// GDI+ from start to end of the program.
class GdiplusSession {
 public:
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
  }
  ~GdiplusSession() {
    if (token_ != 0) Gdiplus::GdiplusShutdown(token_);
  }
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;

 private:
  ULONG_PTR token_ = 0;
};

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> CommandLineArguments() {
  int count = 0;
  const LocalMemory<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  for (int i = 1; argv && i < count; ++i) arguments.push_back(gui::Utf8FromWide(argv.get()[i]));
  return arguments;
}

// Abort in the error dialog ends the program at once, as the dialog says.
void EndAtOnce() { ExitProcess(kAbortExitCode); }

// A launcher of the same folder runs already in this session: its window
// comes to the front and this one ends without a word.
void BringToFront(std::uintptr_t announced) {
  const HWND window = reinterpret_cast<HWND>(announced);
  if (window == nullptr || !IsWindow(window)) return;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

// The background transfer of the folder: no window, background processor
// and I/O priority, and only while it holds the folder's update lock (which
// every PC sharing the folder sees), so one runs at a time.
int RunBackground(const std::string& base_folder, const std::string& own_executable) {
  SetPriorityClass(GetCurrentProcess(), PROCESS_MODE_BACKGROUND_BEGIN);
  std::unique_ptr<LauncherLock> lock;
  // The launcher that started it holds the lock until it has started the
  // shop's programs and ended.
  LockAttempt attempt = TryMachineLock(base_folder, lock);
  for (int wait = 0; attempt == LockAttempt::kHeld && wait < 60; ++wait) {
    Sleep(500);
    attempt = TryMachineLock(base_folder, lock);
  }
  if (attempt != LockAttempt::kTaken) {
    SetSupportLogTag("[segundo plano]");
    OpenSupportLog(Utf8FromPath(PathFromUtf8(base_folder) / kSupportLogFileName));
    Log("background transfer: the folder's update lock is ",
        attempt == LockAttempt::kHeld ? "held by another launcher or transfer" : "unusable",
        "; this one ends");
    CloseSupportLog();
    return 0;
  }
  HiddenView view;
  RealSleeper sleeper;
  const std::unique_ptr<Pinger> pinger = MakeSystemPinger();
  const std::unique_ptr<ProcessLister> processes = MakeSystemProcessLister();
  const std::unique_ptr<HttpTransport> http = MakeSystemHttpTransport();
  LauncherServices services;
  services.sleeper = &sleeper;
  services.pinger = pinger.get();
  services.processes = processes.get();
  services.http = http.get();
  services.own_executable = own_executable;
  // Written only when the shop deleted it; then it must be the picture.
  services.loading_resource = gui::LoadRawResource(L"LOADING");
  Tfprincipal form(view, std::move(services));
  try {
    RunBackgroundTransfer(form);
  } catch (const std::exception& error) {
    Log("[segundo plano] background transfer: ended on an error: ", error.what());
  }
  return 0;
}

int Run(HINSTANCE instance) {
  const std::string own_executable = OwnExecutablePath();
  const std::string base_folder =
      Utf8FromPath(std::filesystem::path(PathFromUtf8(own_executable)).parent_path());
  const std::vector<std::string> arguments = CommandLineArguments();
  if (!arguments.empty() && arguments.front() == kBackgroundArgument) {
    return RunBackground(base_folder, own_executable);
  }
  LauncherLocks locks = TakeLauncherLocks(base_folder);
  if (locks.role == LauncherRole::kGivesWay) {
    OpenSupportLog(Utf8FromPath(PathFromUtf8(base_folder) / kSupportLogFileName));
    Log("TarnPro started as ", own_executable, ": ",
        LauncherLocksText(locks.role, locks.session, locks.machine));
    CloseSupportLog();
    BringToFront(AnnouncedLauncherWindow(base_folder));
    return 0;
  }

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS;
  InitCommonControlsEx(&controls);
  GdiplusSession gdiplus;

  WinLauncherView view(instance);
  locks.AnnounceWindow(reinterpret_cast<std::uintptr_t>(view.window()));
  RealSleeper sleeper;
  const std::unique_ptr<Pinger> pinger = MakeSystemPinger();
  const std::unique_ptr<ProcessLister> processes = MakeSystemProcessLister();
  const std::unique_ptr<ProcessStarter> starter = MakeSystemProcessStarter();
  const std::unique_ptr<HttpTransport> http = MakeSystemHttpTransport();
  const std::unique_ptr<BackgroundStarter> background = MakeSystemBackgroundStarter(own_executable);

  LauncherServices services;
  services.sleeper = &sleeper;
  services.pinger = pinger.get();
  services.processes = processes.get();
  services.starter = starter.get();
  services.http = http.get();
  services.own_executable = own_executable;
  services.arguments = arguments;
  services.background = background.get();
  services.loading_resource = gui::LoadRawResource(L"LOADING");
  services.update_held_elsewhere = locks.role == LauncherRole::kLaunchesOnly;
  Tfprincipal form(view, std::move(services));

  // An error in window creation that the user lets pass: the window is shown
  // and the start-up sequence still runs.
  RunEventHandler(
      form, [&] { form.FormCreate(); }, false, EndAtOnce);
  Log("launcher locks: ", LauncherLocksText(locks.role, locks.session, locks.machine));
  // The sequence runs once; after an error in it nothing is left to do.
  view.SetStartupTimerHandler([&] {
    RunEventHandler(
        form, [&] { form.Timer1Timer(); }, true, EndAtOnce);
  });
  view.Show();
  RunEventHandler(
      form, [&] { form.FormShow(); }, false, EndAtOnce);
  // FormShow ends by enabling the timer; without it nothing would ever run
  // or end the program.
  if (!view.startup_timer_enabled()) view.RequestEnd();
  view.RunMessageLoop();
  return 0;
}

}  // namespace
}  // namespace tarnpro

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // A full disk, a drive without media or a file that cannot be opened comes
  // back to the launcher as an error it handles, never as the system's own
  // box that waits for a user at the till. The suite's programs start with
  // the system's default mode (CREATE_DEFAULT_ERROR_MODE), not this one.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  try {
    return tarnpro::Run(instance);
  } catch (const std::exception& error) {
    // Only what happens before the window exists ends here.
    MessageBoxW(nullptr, tarnpro::gui::WideFromUtf8(error.what()).c_str(), L"TarnPro",
                MB_OK | MB_ICONERROR);
  }
  return 1;
}
