// The download window (fftpdownload) on Win32: a borderless 589 x 261
// window, owned by the launcher window, with a black 4-pixel frame, a blue
// title band, the download picture, the file label, the progress bar and
// the progress text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "download/download_view.h"
#include "ui/framed_window_win.h"

namespace tarnpro {

class WinDownloadView final : public DownloadView, private gui::FramedWindow {
 public:
  // Creates the window hidden, centred on the desktop, showing the design
  // texts. Raises Error when the window cannot be made. GDI+ and the common
  // controls must be started.
  WinDownloadView(HINSTANCE instance, HWND owner);

  using gui::FramedWindow::window;

  void SetTitle(DownloadTitle title) override;
  void SetFileName(const std::string& file_name) override;
  void SetConnectionInfo(const std::string& text) override;
  void SetProgressRange(std::int64_t max) override;
  void SetProgressPosition(std::int64_t position) override;
  void Show() override;
  void Hide() override;

 private:
  void ApplyDpi(UINT dpi) override;
  void PaintPanel(HDC dc) override;
  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  HWND progress_bar_ = nullptr;  // child of the window, destroyed with it
  gui::FontHandle title_font_;
  gui::FontHandle file_font_;
  gui::FontHandle info_font_;
  std::unique_ptr<Gdiplus::Bitmap> picture_;  // the resource at its own size
  std::unique_ptr<Gdiplus::Bitmap> picture_scaled_;
  std::wstring title_ = L"Baixando Atualizações";
  std::wstring file_label_ = L"Baixando:";
  std::wstring connection_info_ = L"Connection Info";
  std::int64_t range_max_ = 100;
  std::int64_t range_divisor_ = 1;  // the bar's range is an int; larger values are divided
};

}  // namespace tarnpro
