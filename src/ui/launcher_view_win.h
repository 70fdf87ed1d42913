// The launcher window (fprincipal) on Win32: a borderless 589 x 261 window
// with a black 3-pixel frame around a white panel that shows the loading
// animation, the status line and the version line; also the application's
// side of the LauncherView seam (message pump, boxes, Timer1, end request).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/animated_picture_win.h"
#include "ui/framed_window_win.h"
#include "ui/launcher_view.h"

namespace tarnpro {

class WinLauncherView final : public LauncherView, private gui::FramedWindow {
 public:
  // Creates the window, hidden, centred on the desktop and scaled to the DPI
  // of the monitor it is on. Raises Error when the window cannot be made.
  // GDI+ and the common controls must be started.
  explicit WinLauncherView(HINSTANCE instance);
  ~WinLauncherView() override;

  using gui::FramedWindow::window;

  // What Timer1's event runs. It must not throw: it runs inside the window
  // procedure.
  void SetStartupTimerHandler(std::function<void()> handler);
  bool startup_timer_enabled() const { return startup_timer_enabled_; }

  // Shows the window and paints it at once.
  void Show();

  // Dispatches messages until the end is requested (or WM_QUIT arrives).
  void RunMessageLoop();
  bool end_requested() const { return end_requested_; }

  void SetCaption(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void SetVersionLine(const std::string& text) override;
  void PlayAnimation(const std::string& path) override;
  void ProcessMessages() override;
  int ShowMessageBox(const std::string& text, const std::string& caption, int style) override;
  bool ShowErrorDialog(const std::string& text, const std::string& caption) override;
  void EnableStartupTimer() override;
  void DisableStartupTimer() override;
  void RequestEnd() override;
  std::unique_ptr<DownloadView> CreateDownloadView() override;

 private:
  void ApplyDpi(UINT dpi) override;
  void PaintPanel(HDC dc) override;
  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void LoadPendingAnimation();
  void StartAnimationTimer();

  HINSTANCE instance_;
  gui::FontHandle status_font_;
  gui::FontHandle version_font_;
  std::wstring status_ = L"Iniciando Sistema";
  std::wstring version_line_;
  gui::AnimatedPicture animation_;
  // The picture PlayAnimation named, until it is loaded.
  std::optional<std::string> pending_animation_;
  std::function<void()> startup_timer_handler_;
  bool startup_timer_enabled_ = false;
  bool end_requested_ = false;
};

}  // namespace tarnpro
