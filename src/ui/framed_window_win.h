// The frame both launcher windows share: a borderless popup window of a
// fixed design size at 96 DPI, black, with a white panel inset by a frame;
// scaled to the DPI of its monitor (also when it moves to another), centred
// on the desktop and painted off-screen so that nothing flickers.
#pragma once

#include "ui/gui_win.h"

namespace tarnpro::gui {

class FramedWindow {
 public:
  virtual ~FramedWindow();
  FramedWindow(const FramedWindow&) = delete;
  FramedWindow& operator=(const FramedWindow&) = delete;

  HWND window() const { return window_.get(); }

 protected:
  FramedWindow(int client_width, int client_height, int frame)
      : client_width_(client_width), client_height_(client_height), frame_(frame) {}

  // Creates the window hidden, applies its monitor's DPI, sizes and centres
  // it. Called once by the derived constructor. Raises Error when the system
  // refuses.
  void Create(HINSTANCE instance, const wchar_t* class_name, HICON icon, DWORD ex_style,
              const wchar_t* title, HWND owner);

  // Remakes fonts, child positions and pictures for the DPI.
  virtual void ApplyDpi(UINT dpi) = 0;
  // Draws on the panel, which is already filled.
  virtual void PaintPanel(HDC dc) = 0;
  // Messages other than painting and DPI changes; true when handled.
  virtual bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam) = 0;

  UINT dpi() const { return dpi_; }
  int Scaled(int design_pixels) const { return Scale(design_pixels, dpi_); }
  RECT ScaledRect(int left, int top, int width, int height) const {
    return ScaleRect(left, top, width, height, dpi_);
  }
  // Repaints a rectangle given in design pixels.
  void Invalidate(int left, int top, int width, int height);
  void InvalidateAll();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void SetDpi(UINT dpi);
  void Paint();

  int client_width_;
  int client_height_;
  int frame_;
  UINT dpi_ = kDesignDpi;
  WindowHandle window_;
};

}  // namespace tarnpro::gui
