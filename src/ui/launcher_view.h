// The launcher window, the application object and the message boxes: the
// seam between the launcher's portable code and its windows. The Windows
// build implements it with Win32 windows; tests use a scripted view that
// records every text and answers each box from a script. All texts are UTF-8.
#pragma once

#include <string>

#include "download/download_view.h"

namespace tarnpro {

// Message box styles and button numbers in the numbering of the Windows
// message box.
inline constexpr int kStyleWarningOk = 48;      // MB_OK | MB_ICONWARNING
inline constexpr int kStyleQuestionYesNo = 36;  // MB_YESNO | MB_ICONQUESTION
inline constexpr int kButtonOk = 1;
inline constexpr int kButtonYes = 6;
inline constexpr int kButtonNo = 7;

class LauncherView : public DownloadWindows {
 public:
  virtual void SetCaption(const std::string& text) = 0;      // window title
  virtual void SetStatus(const std::string& text) = 0;       // lbmenssagem
  virtual void SetVersionLine(const std::string& text) = 0;  // lbversao
  // GIFViewer1: plays the animated picture from the file.
  virtual void PlayAnimation(const std::string& path) = 0;
  // Modal message box; returns the button number. The text's line breaks
  // are already made uniform (CR LF) by the caller.
  virtual int ShowMessageBox(const std::string& text, const std::string& caption, int style) = 0;
  // False for a run nobody watches: its view logs what a box would have said,
  // and no box is logged as shown or answered.
  virtual bool ShowsBoxes() const { return true; }
  // The error dialog of the general error handler (OK and Abort, error icon).
  // Returns true for OK or Escape (go on), false for Abort.
  virtual bool ShowErrorDialog(const std::string& text, const std::string& caption) = 0;
  // Enables the one-shot start-up timer (Timer1, 3000 ms).
  virtual void EnableStartupTimer() = 0;
  virtual void DisableStartupTimer() = 0;
  // The application's request to end: the event loop ends when the current
  // handler returns.
  virtual void RequestEnd() = 0;

  // A warning box, whichever window implements the rest (defined with the
  // message boxes, which are shown through this view).
  void SecureChannelRefused(const std::string& message) final;
};

}  // namespace tarnpro
