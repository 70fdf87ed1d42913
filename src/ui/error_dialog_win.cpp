#include "ui/error_dialog_win.h"

#include <algorithm>
#include <vector>

#include "ui/gui_win.h"

namespace tarnpro::gui {

namespace {

// Layout in pixels at 96 DPI.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kMaxTextWidth = 480;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
constexpr int kTextId = 100;

// Lives on the stack of ShowOkAbortErrorDialog for the whole modal call. It owns the font because
// WM_SETFONT does not pass ownership to the controls, which need it until they are destroyed.
struct DialogState {
  std::wstring text;
  FontHandle font;
};

// A dialog template without controls; they are made at WM_INITDIALOG, sized
// to the text.
std::vector<DWORD> EmptyTemplate(const std::wstring& caption) {
  std::vector<WORD> words;
  // Low word first, the order in which a DWORD lies in memory on Windows.
  auto push_dword = [&words](DWORD value) {
    words.push_back(LOWORD(value));
    words.push_back(HIWORD(value));
  };
  // Without DS_SETFONT the template ends after the caption; with it, a font size and name would
  // have to follow.
  push_dword(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);  // style
  push_dword(0);                                                   // extended style
  words.push_back(0);                                              // no controls
  for (int i = 0; i < 4; ++i) words.push_back(0);                  // x, y, cx, cy
  words.push_back(0);                                              // no menu
  words.push_back(0);                                              // standard class
  for (wchar_t c : caption) words.push_back(static_cast<WORD>(c));
  words.push_back(0);
  // The template must start on a DWORD boundary, which a vector of WORDs does not promise. The
  // count is rounded up: a three-letter caption gives 15 words, hence 8 DWORDs with the last half
  // zero.
  std::vector<DWORD> aligned((words.size() + 1) / 2, 0);
  std::copy(words.begin(), words.end(), reinterpret_cast<WORD*>(aligned.data()));
  return aligned;
}

// The system's message font at the window's DPI.
FontHandle MessageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    return MakeFont(L"Tahoma", 11, false, dpi);
  }
  // A negative lfHeight (character height) keeps its sign when scaled: -12 at a system DPI of 96
  // becomes -18 at 144.
  LOGFONTW font = metrics.lfMessageFont;
  // The metrics are given at the system DPI.
  font.lfHeight =
      MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(WindowDpi(nullptr)));
  return FontHandle(CreateFontIndirectW(&font));
}

// Makes a child control of zero size, which Place then positions. For a child window the menu
// argument carries the control's id; the font has to be sent, or the control draws with the system
// font.
HWND AddControl(HWND dialog, const wchar_t* window_class, const wchar_t* text, DWORD style, int id,
                HFONT font) {
  HWND control =
      CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dialog,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

void Place(HWND control, int left, int top, int width, int height) {
  SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Layout(HWND dialog, DialogState& state) {
  const UINT dpi = WindowDpi(dialog);
  state.font = MessageFont(dpi);
  const int margin = Scale(kMargin, dpi);
  const int icon = Scale(kIconSize, dpi);
  const int button_width = Scale(kButtonWidth, dpi);
  const int button_height = Scale(kButtonHeight, dpi);
  const int gap = Scale(kButtonGap, dpi);

  RECT text_box{0, 0, Scale(kMaxTextWidth, dpi), 0};
  {
    const WindowDc dc(dialog);
    const Selection with_font(dc.get(), state.font.get());
    DrawTextW(dc.get(), state.text.c_str(), static_cast<int>(state.text.size()), &text_box,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  }

  const int text_left = margin + icon + margin;
  const int body_height = std::max<int>(icon, text_box.bottom);
  const int client_width =
      std::max<int>(text_left + text_box.right + margin, 2 * button_width + gap + 2 * margin);
  const int client_height = margin + body_height + margin + button_height + margin;

  HWND icon_control = AddControl(dialog, L"STATIC", nullptr, SS_ICON, -1, state.font.get());
  SendMessageW(icon_control, STM_SETICON,
               reinterpret_cast<WPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(32513))),  // IDI_ERROR
               0);
  Place(icon_control, margin, margin, icon, icon);
  HWND text = AddControl(dialog, L"STATIC", state.text.c_str(), SS_LEFT | SS_NOPREFIX, kTextId,
                         state.font.get());
  Place(text, text_left, margin, text_box.right, text_box.bottom);
  const int buttons_top = client_height - margin - button_height;
  HWND ok =
      AddControl(dialog, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, state.font.get());
  Place(ok, client_width - margin - 2 * button_width - gap, buttons_top, button_width,
        button_height);
  HWND abort = AddControl(dialog, L"BUTTON", L"Abort", WS_TABSTOP | BS_PUSHBUTTON, IDABORT,
                          state.font.get());
  Place(abort, client_width - margin - button_width, buttons_top, button_width, button_height);

  // The window around the client area, centred on the owner (or the desktop).
  RECT frame{0, 0, client_width, client_height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  POINT origin = CentredOnDesktop(width, height);
  HWND owner = GetWindow(dialog, GW_OWNER);
  RECT owner_box;
  if (owner != nullptr && IsWindowVisible(owner) && GetWindowRect(owner, &owner_box)) {
    origin.x = owner_box.left + (owner_box.right - owner_box.left - width) / 2;
    origin.y = owner_box.top + (owner_box.bottom - owner_box.top - height) / 2;
  }
  SetWindowPos(dialog, nullptr, origin.x, origin.y, width, height, SWP_NOZORDER);
  SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
  SetFocus(ok);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* state = reinterpret_cast<DialogState*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      Layout(dialog, *state);
      MessageBeep(MB_ICONERROR);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
        case IDCANCEL:  // Escape or the close box: go on, as OK
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDABORT:
          EndDialog(dialog, IDABORT);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace

bool ShowOkAbortErrorDialog(HWND owner, const std::wstring& text, const std::wstring& caption) {
  DialogState state;
  state.text = text;
  const std::vector<DWORD> dialog_template = EmptyTemplate(caption);
  // Returns only after the dialog has ended, so the state and the template may be locals here.
  const INT_PTR result = DialogBoxIndirectParamW(
      GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialog_template.data()),
      owner, &DialogProc, reinterpret_cast<LPARAM>(&state));
  // A dialog that could not be shown (-1 or 0) lets the program go on.
  return result != IDABORT;
}

}  // namespace tarnpro::gui
