/*
 * Runs a borderless popup window, a black frame around a white panel, and leaves the panel's
 * content to a derived class. Create passes the object to the window through its creation
 * parameter and stores the handle afterwards; from then on WindowProc forwards messages to
 * HandleMessage, which deals with erasing, painting and DPI changes and offers the rest to
 * OnMessage. Each DPI change goes through SetDpi, and each paint through Paint, which calls
 * PaintPanel on an off-screen DC.
 */
#include "ui/framed_window_win.h"

#include "base/error.h"
#include "base/fs_utf8.h"

namespace tarnpro::gui {

namespace {

constexpr COLORREF kFrameColour = RGB(0, 0, 0);
constexpr COLORREF kPanelColour = RGB(255, 255, 255);

void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HICON icon) {
  // No background brush is set: Paint fills the whole client area, and erasing first would
  // flicker.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = name;
  // A name that is already registered is accepted, so a second window of the class can be made; it
  // then uses the procedure and icon registered first.
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw Error("Não foi possível registrar a janela: " +
                SystemErrorText(static_cast<int>(GetLastError())));
  }
}

}  // namespace

// The derived part is already gone here and window_ destroys the window after this body. With the
// pointer cleared, the messages sent meanwhile go to DefWindowProcW and not to a pure virtual
// method.
FramedWindow::~FramedWindow() {
  // The window procedure must not reach this object while it goes.
  if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

void FramedWindow::Create(HINSTANCE instance, const wchar_t* class_name, HICON icon, DWORD ex_style,
                          const wchar_t* title, HWND owner) {
  RegisterWindowClass(instance, class_name, &WindowProc, icon);
  // WS_CLIPCHILDREN keeps the copy to the screen in Paint from covering child controls. Without
  // WS_VISIBLE the window stays hidden.
  HWND window = CreateWindowExW(ex_style, class_name, title, WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                client_width_, client_height_, owner, nullptr, instance, this);
  if (window == nullptr) {
    throw Error("Não foi possível criar a janela: " +
                SystemErrorText(static_cast<int>(GetLastError())));
  }
  window_.reset(window);
  // Calls the derived ApplyDpi, so whatever that uses must be set before Create is called.
  SetDpi(WindowDpi(window));
  // Borderless: the window is its client area.
  const int width = Scaled(client_width_);
  const int height = Scaled(client_height_);
  const POINT origin = CentredOnDesktop(width, height);
  SetWindowPos(window, nullptr, origin.x, origin.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void FramedWindow::Invalidate(int left, int top, int width, int height) {
  const RECT box = ScaledRect(left, top, width, height);
  InvalidateRect(window(), &box, FALSE);
}

void FramedWindow::InvalidateAll() { InvalidateRect(window(), nullptr, FALSE); }

LRESULT CALLBACK FramedWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // Create passed a FramedWindow pointer, and the same type is read back below; a derived
    // pointer could differ in address when the class has several bases.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<FramedWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Until Create has the handle, the derived object is not ready for messages.
  if (self == nullptr || !self->window_) return DefWindowProcW(window, message, wparam, lparam);
  return self->HandleMessage(message, wparam, lparam);
}

LRESULT FramedWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers everything
    case WM_PAINT:
      Paint();
      return 0;
    case WM_DPICHANGED: {
      // Fonts and child positions are remade before the window takes the suggested size. All of it
      // is then invalidated, since everything drawn has changed scale.
      SetDpi(HIWORD(wparam));
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window(), nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateAll();
      return 0;
    }
    default:
      if (OnMessage(message, wparam, lparam)) return 0;
      return DefWindowProcW(window(), message, wparam, lparam);
  }
}

void FramedWindow::SetDpi(UINT dpi) {
  // Stored first, because ApplyDpi implementations call Scaled and ScaledRect, which read dpi_.
  dpi_ = dpi;
  ApplyDpi(dpi);
}

void FramedWindow::Paint() {
  PaintBuffered(window(), [this](HDC dc, const RECT& client) {
    FillSolid(dc, client, kFrameColour);
    const int frame = Scaled(frame_);
    // For a 589 x 261 client area at 96 DPI with a frame of 4, the panel runs from (4, 4) to (585,
    // 257).
    const RECT panel{frame, frame, client.right - frame, client.bottom - frame};
    FillSolid(dc, panel, kPanelColour);
    // The controls clip at the panel's edge.
    IntersectClipRect(dc, panel.left, panel.top, panel.right, panel.bottom);
    PaintPanel(dc);
  });
}

}  // namespace tarnpro::gui
