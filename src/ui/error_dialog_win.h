// The general error handler's dialog: the error text, the error icon and the
// buttons OK (the default) and Abort. A dialog of our own, because the
// message box has no OK + Abort pair and Wine's task dialog ignores Escape.
#pragma once

#include <windows.h>

#include <string>

namespace tarnpro::gui {

// Shows the modal dialog owned by the window (may be null) and returns true
// for OK or Escape, false for Abort.
bool ShowOkAbortErrorDialog(HWND owner, const std::wstring& text, const std::wstring& caption);

}  // namespace tarnpro::gui
