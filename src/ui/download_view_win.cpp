/*
 * Turns the state of a download into what a small borderless window shows. The text setters store
 * wide text and invalidate just the rectangle it is drawn in, which PaintPanel fills again at the
 * next WM_PAINT; the progress setters send messages to a child bar that paints itself. The layout
 * constants are design pixels, from which ApplyDpi makes the fonts, the bar's place and the scaled
 * picture that PaintPanel uses. SetProgressRange fixes the divisor for later positions, so a new
 * range must be set before positions measured in it.
 */
#include "ui/download_view_win.h"

#include <commctrl.h>

#include <algorithm>
#include <limits>

#include "ui/texts.h"

namespace tarnpro {

namespace {

constexpr wchar_t kClassName[] = L"TarnProDownloadWindow";
constexpr wchar_t kPictureResource[] = L"DOWNLOADPNG";  // RCDATA in tarnpro.rc

// The layout at 96 DPI, in client coordinates (Panel1 starts at 4, 4).
constexpr int kClientWidth = 589;
constexpr int kClientHeight = 261;
constexpr int kFrame = 4;
constexpr int kPanelWidth = kClientWidth - 2 * kFrame;
constexpr int kBandHeight = 50;
constexpr int kTitleMargin = 10;
// These offsets count from the panel's corner; kFrame turns them into client coordinates, so the
// picture's left edge is 4 + 17 = 21.
constexpr int kPictureLeft = kFrame + 17, kPictureTop = kFrame + 67, kPictureSize = 143;
constexpr int kFileLeft = kFrame + 167, kFileTop = kFrame + 103, kFileWidth = 400, kFileHeight = 33;
constexpr int kBarLeft = kFrame + 167, kBarTop = kFrame + 143, kBarWidth = 400, kBarHeight = 24;
constexpr int kInfoLeft = kFrame + 249, kInfoTop = kFrame + 175, kInfoWidth = 318, kInfoHeight = 21;
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kTitleText = RGB(255, 255, 255);
constexpr COLORREF kBand = RGB(5, 81, 126);  // 8278277

}  // namespace

WinDownloadView::WinDownloadView(HINSTANCE instance, HWND owner)
    : FramedWindow(kClientWidth, kClientHeight, kFrame) {
  // Must come before Create, which already calls ApplyDpi and so scales picture_. If the resource
  // cannot be decoded, picture_ is null and the window is painted without it.
  picture_ = gui::DecodePicture(gui::LoadRawResource(kPictureResource));
  Create(instance, kClassName, nullptr, 0, L"Download ", owner);
  progress_bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  window(), nullptr, instance, nullptr);
  // Agrees with the initial range_max_ of 100 and divisor of 1, so positions work before
  // SetProgressRange is called.
  SendMessageW(progress_bar_, PBM_SETRANGE32, 0, 100);
  ApplyDpi(dpi());  // places the bar
}

void WinDownloadView::SetTitle(DownloadTitle title) {
  title_ = gui::WideFromUtf8(DownloadTitleText(title));
  Invalidate(kFrame, kFrame, kPanelWidth, kBandHeight);
}

void WinDownloadView::SetFileName(const std::string& file_name) {
  file_label_ = gui::WideFromUtf8(DownloadingFileLabel(file_name));
  Invalidate(kFileLeft, kFileTop, kFileWidth, kFileHeight);
}

void WinDownloadView::SetConnectionInfo(const std::string& text) {
  connection_info_ = gui::WideFromUtf8(text);
  Invalidate(kInfoLeft, kInfoTop, kInfoWidth, kInfoHeight);
}

void WinDownloadView::SetProgressRange(std::int64_t max) {
  range_max_ = std::max<std::int64_t>(max, 0);
  constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
  // Keeps the bar's top below the int limit: for 3,000,000,000 the divisor is 1 + 1 = 2 and the
  // top 1,500,000,000.
  range_divisor_ = range_max_ / kIntMax + 1;
  // An empty range (nothing announced) shows as an empty bar.
  const std::int64_t top = std::max<std::int64_t>(range_max_ / range_divisor_, 1);
  SendMessageW(progress_bar_, PBM_SETRANGE32, 0, static_cast<LPARAM>(top));
}

void WinDownloadView::SetProgressPosition(std::int64_t position) {
  // Positions outside the range stop at its ends. Dividing by the range's own divisor makes a
  // positive range_max_ land exactly on the bar's top.
  const std::int64_t clamped = std::clamp<std::int64_t>(position, 0, range_max_);
  SendMessageW(progress_bar_, PBM_SETPOS, static_cast<WPARAM>(clamped / range_divisor_), 0);
}

// To the front without taking the focus from the launcher window: an
// activated window becomes one that Wine's X11 driver hands to the window
// manager, and hiding such a window then waits up to 2 s for it to confirm.
void WinDownloadView::Show() {
  ShowWindow(window(), SW_SHOWNA);
  SetWindowPos(window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  UpdateWindow(window());
}

void WinDownloadView::Hide() { ShowWindow(window(), SW_HIDE); }

bool WinDownloadView::OnMessage(UINT message, WPARAM, LPARAM) {
  // DefWindowProcW would destroy the window on WM_CLOSE; returning true prevents that and keeps
  // the handle valid for later calls.
  if (message != WM_CLOSE) return false;
  // Closing hides; the file download destroys the window afterwards.
  Hide();
  return true;
}

void WinDownloadView::ApplyDpi(UINT dpi) {
  title_font_ = gui::MakeFont(L"Tahoma", 24, true, dpi);
  file_font_ = gui::MakeFont(L"Tahoma", 19, false, dpi);
  info_font_ = gui::MakeFont(L"Tahoma", 13, false, dpi);
  // Still null when Create makes the first call, before the bar exists.
  if (progress_bar_ != nullptr) {
    const RECT bar = ScaledRect(kBarLeft, kBarTop, kBarWidth, kBarHeight);
    SetWindowPos(progress_bar_, nullptr, bar.left, bar.top, bar.right - bar.left,
                 bar.bottom - bar.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Made from the full-size original each time, so repeated DPI changes do not blur it further.
  picture_scaled_ =
      picture_ ? gui::ScaledCopy(*picture_, Scaled(kPictureSize), Scaled(kPictureSize)) : nullptr;
}

void WinDownloadView::PaintPanel(HDC dc) {
  RECT band = ScaledRect(kFrame, kFrame, kPanelWidth, kBandHeight);
  gui::FillSolid(dc, band, kBand);
  band.left += Scaled(kTitleMargin);
  gui::DrawLabel(dc, title_, title_font_.get(), kTitleText, band,
                 DT_LEFT | DT_VCENTER | DT_END_ELLIPSIS);
  if (picture_scaled_) {
    gui::DrawPicture(dc, *picture_scaled_, Scaled(kPictureLeft), Scaled(kPictureTop));
  }
  gui::DrawLabel(dc, file_label_, file_font_.get(), kText,
                 ScaledRect(kFileLeft, kFileTop, kFileWidth, kFileHeight),
                 DT_LEFT | DT_VCENTER | DT_END_ELLIPSIS);
  // Right-aligned to end where the bar ends: 4 + 249 + 318 = 4 + 167 + 400 = 571.
  gui::DrawLabel(dc, connection_info_, info_font_.get(), kText,
                 ScaledRect(kInfoLeft, kInfoTop, kInfoWidth, kInfoHeight),
                 DT_RIGHT | DT_VCENTER | DT_END_ELLIPSIS);
}

}  // namespace tarnpro
