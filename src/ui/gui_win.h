// Win32 helpers shared by the launcher's two windows: text conversion at the
// Windows edge, DPI scaling, owners of GDI and GDI+ objects, and pictures
// read from the program's resources.
#pragma once

#include <windows.h>

#include <objidl.h>  // IStream, needed by gdiplus.h

#include <gdiplus.h>

#include <memory>
#include <string>
#include <type_traits>

#include "base/wide_text_win.h"
#include "base/win_handle.h"

namespace tarnpro::gui {

// The layouts are given in pixels at this DPI.
inline constexpr UINT kDesignDpi = 96;

// Text conversion at the Windows edge.
using tarnpro::Utf8FromWide;
using tarnpro::WideFromUtf8;

// The DPI of the monitor the window is on: GetDpiForWindow where the system
// has it (looked up at run time), else the system DPI, else 96.
UINT WindowDpi(HWND window);

// A length of the layout scaled from 96 DPI to the given DPI.
int Scale(int design_pixels, UINT dpi);

// A rectangle of the layout scaled from 96 DPI to the given DPI.
RECT ScaleRect(int left, int top, int width, int height, UINT dpi);

using FontHandle = WinOwned<HFONT, &DeleteObject>;
using BitmapHandle = WinOwned<HBITMAP, &DeleteObject>;
// A device context of CreateCompatibleDC, deleted with DeleteDC.
using MemoryDc = WinOwned<HDC, &DeleteDC>;

// A window's device context from GetDC (the screen's for a null window),
// released with ReleaseDC; get() is null when the system gave none.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// Painting of a window between BeginPaint and EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
  ~PaintScope() { EndPaint(window_, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// An object selected into a device context; the one it replaced is put
// back when this goes, so that the object can be deleted and the DC
// released in their usual state.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~Selection() {
    if (old_ != nullptr && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A font of the face with the character height (not cell height) in design
// pixels, scaled to the DPI.
FontHandle MakeFont(const wchar_t* face, int character_height, bool bold, UINT dpi);

using WindowHandle = WinOwned<HWND, &DestroyWindow>;

// The bytes of a raw-data (RCDATA) resource of the program; empty when the
// program has no such resource.
std::string LoadRawResource(const wchar_t* name);

// GDI+ (must be started by the program) reads pictures from memory through
// this stream; released by its owner.
struct StreamReleaser {
  void operator()(IStream* stream) const noexcept {
    if (stream != nullptr) stream->Release();
  }
};
using StreamHandle = std::unique_ptr<IStream, StreamReleaser>;

// A read-only stream over a copy of the bytes; null when out of memory.
StreamHandle MemoryStream(const std::string& bytes);

// A copy of the image's active frame stretched to width x height with
// high-quality filtering, in a bitmap of its own (premultiplied ARGB) that
// refers to nothing else; null when the frame cannot be drawn.
std::unique_ptr<Gdiplus::Bitmap> ScaledCopy(Gdiplus::Image& source, int width, int height);

// A picture decoded from encoded bytes (PNG, GIF, ...) at its own size; null
// when the bytes are no picture GDI+ can read.
std::unique_ptr<Gdiplus::Bitmap> DecodePicture(const std::string& bytes);

// Draws the picture unscaled with its top-left corner at the point, blending
// its transparent parts with what is below.
void DrawPicture(HDC dc, Gdiplus::Bitmap& picture, int left, int top);

// Lets `paint` draw onto a memory DC of the client area's size and copies
// the result onto target. What `paint` raises passes through with the DC
// and its bitmap deleted.
template <typename Paint>
void DrawBuffered(HDC target, const RECT& client, Paint&& paint) {
  const MemoryDc memory(CreateCompatibleDC(target));
  const BitmapHandle bitmap(CreateCompatibleBitmap(target, client.right, client.bottom));
  if (memory == nullptr || bitmap == nullptr) return;
  const Selection drawn_on(memory.get(), bitmap.get());
  paint(memory.get(), client);
  BitBlt(target, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
}

// Paints a window through an off-screen bitmap so that nothing flickers;
// the painting ends also when `paint` raises.
template <typename Paint>
void PaintBuffered(HWND window, Paint&& paint) {
  const PaintScope painting(window);
  RECT client;
  GetClientRect(window, &client);
  DrawBuffered(painting.dc(), client, paint);
}

// Fills the rectangle with a solid colour.
void FillSolid(HDC dc, const RECT& box, COLORREF colour);

// Draws one line of text in the rectangle with the font and colour;
// `format` holds the DT_ alignment flags.
void DrawLabel(HDC dc, const std::wstring& text, HFONT font, COLORREF colour, RECT box,
               UINT format);

// Centres a window of the given size on the primary monitor's work area.
POINT CentredOnDesktop(int width, int height);

}  // namespace tarnpro::gui
