#include "ui/launcher_view_win.h"

#include <optional>
#include <utility>

#include <fstream>
#include <iterator>

#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "ui/download_view_win.h"
#include "ui/error_dialog_win.h"

namespace tarnpro {

namespace {

constexpr wchar_t kClassName[] = L"TarnProLauncherWindow";
constexpr int kAppIconId = 1;  // the icon's id in tarnpro.rc
constexpr UINT_PTR kStartupTimerId = 1;
constexpr UINT kStartupTimerMs = 3000;
constexpr UINT_PTR kAnimationTimerId = 2;
constexpr UINT kLoadAnimationMessage = WM_APP + 1;

// The layout at 96 DPI, in client coordinates (Panel1 starts at 3, 3).
constexpr int kClientWidth = 589;
constexpr int kClientHeight = 261;
constexpr int kFrame = 3;
constexpr int kAnimationLeft = kFrame + 40, kAnimationTop = kFrame + 56, kAnimationSize = 143;
constexpr int kStatusLeft = kFrame + 216, kStatusTop = kFrame + 96, kStatusHeight = 27;
constexpr int kVersionLeft = kFrame + 216, kVersionTop = kFrame + 139, kVersionHeight = 15;
constexpr COLORREF kText = RGB(0, 0, 0);

// The loading picture's bytes; none when it cannot be read.
std::string PictureBytes(const std::string& path) {
  try {
    return ReadWholeFile(path);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

WinLauncherView::WinLauncherView(HINSTANCE instance)
    : FramedWindow(kClientWidth, kClientHeight, kFrame), instance_(instance) {
  // WS_EX_APPWINDOW: the caption shows where the system lists windows.
  Create(instance, kClassName, LoadIconW(instance, MAKEINTRESOURCEW(kAppIconId)), WS_EX_APPWINDOW,
         L"", nullptr);
}

WinLauncherView::~WinLauncherView() {
  KillTimer(window(), kStartupTimerId);
  KillTimer(window(), kAnimationTimerId);
}

void WinLauncherView::SetStartupTimerHandler(std::function<void()> handler) {
  startup_timer_handler_ = std::move(handler);
}

void WinLauncherView::Show() {
  ShowWindow(window(), SW_SHOW);
  SetForegroundWindow(window());
  UpdateWindow(window());
}

void WinLauncherView::RunMessageLoop() {
  MSG msg;
  while (!end_requested_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void WinLauncherView::SetCaption(const std::string& text) {
  SetWindowTextW(window(), gui::WideFromUtf8(text).c_str());
}

void WinLauncherView::SetStatus(const std::string& text) {
  status_ = gui::WideFromUtf8(text);
  InvalidateAll();
}

void WinLauncherView::SetVersionLine(const std::string& text) {
  version_line_ = gui::WideFromUtf8(text);
  InvalidateAll();
}

// Decoding the picture takes GDI+ and its codecs a while under Wine, so
// until the start-up timer runs it only waits: it is decoded during the
// timer's fixed wait instead of before the window appears.
void WinLauncherView::PlayAnimation(const std::string& path) {
  KillTimer(window(), kAnimationTimerId);
  pending_animation_ = path;
  if (startup_timer_enabled_) LoadPendingAnimation();
  InvalidateAll();
}

void WinLauncherView::LoadPendingAnimation() {
  if (!pending_animation_) return;
  const std::string path = *std::exchange(pending_animation_, std::nullopt);
  // A file that is no picture leaves the view empty, as a broken GIF would.
  if (animation_.Load(PictureBytes(path))) {
    animation_.Resize(Scaled(kAnimationSize), Scaled(kAnimationSize));
    StartAnimationTimer();
  }
  Invalidate(kAnimationLeft, kAnimationTop, kAnimationSize, kAnimationSize);
}

void WinLauncherView::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      end_requested_ = true;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int WinLauncherView::ShowMessageBox(const std::string& text, const std::string& caption,
                                    int style) {
  return MessageBoxW(window(), gui::WideFromUtf8(text).c_str(), gui::WideFromUtf8(caption).c_str(),
                     static_cast<UINT>(style));
}

bool WinLauncherView::ShowErrorDialog(const std::string& text, const std::string& caption) {
  return gui::ShowOkAbortErrorDialog(window(), gui::WideFromUtf8(text), gui::WideFromUtf8(caption));
}

void WinLauncherView::EnableStartupTimer() {
  SetTimer(window(), kStartupTimerId, kStartupTimerMs, nullptr);
  startup_timer_enabled_ = true;
  if (pending_animation_) PostMessageW(window(), kLoadAnimationMessage, 0, 0);
}

void WinLauncherView::DisableStartupTimer() {
  KillTimer(window(), kStartupTimerId);
  startup_timer_enabled_ = false;
}

void WinLauncherView::RequestEnd() {
  // Not PostQuitMessage: a pending WM_QUIT would close any message box shown
  // before the handler returns. The loop checks the flag after each message.
  end_requested_ = true;
  PostMessageW(window(), WM_NULL, 0, 0);
}

std::unique_ptr<DownloadView> WinLauncherView::CreateDownloadView() {
  return std::make_unique<WinDownloadView>(instance_, window());
}

bool WinLauncherView::OnMessage(UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_TIMER:
      if (wparam == kStartupTimerId) {
        if (startup_timer_handler_) startup_timer_handler_();
      } else if (wparam == kAnimationTimerId) {
        animation_.Advance();
        StartAnimationTimer();  // the next frame's own delay
        Invalidate(kAnimationLeft, kAnimationTop, kAnimationSize, kAnimationSize);
      }
      return true;
    case kLoadAnimationMessage:
      LoadPendingAnimation();
      return true;
    case WM_CLOSE:
      // Alt+F4: the window has no other way to close. The end comes when
      // the running handler, if any, returns.
      RequestEnd();
      return true;
    default:
      return false;
  }
}

void WinLauncherView::ApplyDpi(UINT dpi) {
  status_font_ = gui::MakeFont(L"Tahoma", kStatusHeight, true, dpi);
  version_font_ = gui::MakeFont(L"Tahoma", kVersionHeight, true, dpi);
  if (!animation_.empty()) animation_.Resize(Scaled(kAnimationSize), Scaled(kAnimationSize));
}

void WinLauncherView::PaintPanel(HDC dc) {
  if (Gdiplus::Bitmap* picture = animation_.current()) {
    gui::DrawPicture(dc, *picture, Scaled(kAnimationLeft), Scaled(kAnimationTop));
  }
  // The labels size themselves to their text, up to the panel's edge.
  RECT client;
  GetClientRect(window(), &client);
  const RECT status{Scaled(kStatusLeft), Scaled(kStatusTop), client.right, client.bottom};
  gui::DrawLabel(dc, status_, status_font_.get(), kText, status, DT_LEFT | DT_TOP);
  const RECT version{Scaled(kVersionLeft), Scaled(kVersionTop), client.right, client.bottom};
  gui::DrawLabel(dc, version_line_, version_font_.get(), kText, version, DT_LEFT | DT_TOP);
}

void WinLauncherView::StartAnimationTimer() {
  if (animation_.frame_count() > 1) {
    SetTimer(window(), kAnimationTimerId, animation_.current_delay_ms(), nullptr);
  }
}

}  // namespace tarnpro
