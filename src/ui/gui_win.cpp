#include "ui/gui_win.h"

#include <shlwapi.h>

namespace tarnpro::gui {

UINT WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once: Windows before 10 (1607) and older Wine lack it.
  static const GetDpiForWindowFn get_dpi_for_window = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    FARPROC proc = user32 != nullptr ? GetProcAddress(user32, "GetDpiForWindow") : nullptr;
    return reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(proc));
  }();
  if (get_dpi_for_window != nullptr && window != nullptr) {
    const UINT dpi = get_dpi_for_window(window);
    if (dpi != 0) return dpi;
  }
  const WindowDc screen(nullptr);
  const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int Scale(int design_pixels, UINT dpi) {
  // MulDiv rounds to the nearest integer: 589 at 144 DPI is 883.5 and gives 884.
  return MulDiv(design_pixels, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

RECT ScaleRect(int left, int top, int width, int height, UINT dpi) {
  RECT box;
  box.left = Scale(left, dpi);
  box.top = Scale(top, dpi);
  // The edges are scaled, not the size, so rectangles that touch in the design still touch. At 120
  // DPI, left 5 and width 5 give the edges 6 and 13, where scaling the width alone would end at
  // 12.
  box.right = Scale(left + width, dpi);
  box.bottom = Scale(top + height, dpi);
  return box;
}

FontHandle MakeFont(const wchar_t* face, int character_height, bool bold, UINT dpi) {
  LOGFONTW font{};
  font.lfHeight = -Scale(character_height, dpi);  // negative: character height
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfOutPrecision = OUT_TT_PRECIS;
  font.lfQuality = CLEARTYPE_QUALITY;
  // Cuts a name that is too long and always ends it with a zero.
  lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  return FontHandle(CreateFontIndirectW(&font));
}

std::string LoadRawResource(const wchar_t* name) {
  HRSRC info = FindResourceW(nullptr, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (info == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, info);
  const DWORD size = SizeofResource(nullptr, info);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) return {};
  // Resources live as long as the module; nothing to release.
  return std::string(static_cast<const char*>(data), size);
}

StreamHandle MemoryStream(const std::string& bytes) {
  // The size is narrowed to UINT below, so larger input is refused instead of being cut.
  if (bytes.size() > 0x7fffffffu) return nullptr;
  return StreamHandle(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                        static_cast<UINT>(bytes.size())));
}

std::unique_ptr<Gdiplus::Bitmap> ScaledCopy(Gdiplus::Image& source, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto copy = std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppPARGB);
  if (copy->GetLastStatus() != Gdiplus::Ok) return nullptr;
  Gdiplus::Graphics graphics(copy.get());
  // Starts fully transparent, so the source's transparent parts stay so in the copy.
  graphics.Clear(Gdiplus::Color(0, 0, 0, 0));
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
  graphics.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality);
  const Gdiplus::Rect target(0, 0, width, height);
  // The source area is given in pixels, so a resolution stored in the picture does not change what
  // is drawn.
  if (graphics.DrawImage(&source, target, 0, 0, static_cast<INT>(source.GetWidth()),
                         static_cast<INT>(source.GetHeight()), Gdiplus::UnitPixel) != Gdiplus::Ok) {
    return nullptr;
  }
  return copy;
}

std::unique_ptr<Gdiplus::Bitmap> DecodePicture(const std::string& bytes) {
  // GDI+ may read from the stream for as long as the source bitmap exists. Declared first, the
  // stream is released last, and the returned copy depends on neither.
  StreamHandle stream = MemoryStream(bytes);
  if (!stream) return nullptr;
  Gdiplus::Bitmap source(stream.get());
  if (source.GetLastStatus() != Gdiplus::Ok) return nullptr;
  return ScaledCopy(source, static_cast<int>(source.GetWidth()),
                    static_cast<int>(source.GetHeight()));
}

void DrawPicture(HDC dc, Gdiplus::Bitmap& picture, int left, int top) {
  Gdiplus::Graphics graphics(dc);
  // The size is passed explicitly; without it GDI+ would scale by the bitmap's resolution against
  // that of the DC.
  graphics.DrawImage(&picture, left, top, static_cast<INT>(picture.GetWidth()),
                     static_cast<INT>(picture.GetHeight()));
}

void FillSolid(HDC dc, const RECT& box, COLORREF colour) {
  SetBkColor(dc, colour);
  // Draws no text: ETO_OPAQUE fills the box with the background colour, which needs no brush. The
  // DC keeps that colour afterwards.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
}

void DrawLabel(HDC dc, const std::wstring& text, HFONT font, COLORREF colour, RECT box,
               UINT format) {
  const Selection with_font(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            format | DT_SINGLELINE | DT_NOPREFIX);
}

POINT CentredOnDesktop(int width, int height) {
  const POINT origin{0, 0};
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  // The whole primary screen serves when the monitor cannot be queried; otherwise the work area,
  // without the taskbar, replaces it.
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &info)) {
    area = info.rcWork;
  }
  // The area's own corner is added because a taskbar at the left or top moves it. In a 1920 x 1040
  // area at (0, 0), a 589 x 261 window goes to (665, 389).
  return POINT{area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2};
}

}  // namespace tarnpro::gui
