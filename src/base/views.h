// What the launcher's portable code needs of its windows. The Windows build
// implements these with Win32 windows; tests use a scripted view that records
// every text and answers each box from a script. All texts are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarnpro {

// Message box styles and button numbers in the numbering of the Windows
// message box.
inline constexpr int kStyleWarningOk = 48;      // MB_OK | MB_ICONWARNING
inline constexpr int kStyleQuestionYesNo = 36;  // MB_YESNO | MB_ICONQUESTION
inline constexpr int kButtonOk = 1;
inline constexpr int kButtonYes = 6;
inline constexpr int kButtonNo = 7;

// The download window (one per file download).
class DownloadView {
 public:
  virtual ~DownloadView() = default;
  virtual void SetTitle(const std::string& text) = 0;           // lblTitulo
  virtual void SetFileLabel(const std::string& text) = 0;       // lbarquivo
  virtual void SetConnectionInfo(const std::string& text) = 0;  // lConnectionInfo
  // ProgressBar1. The bar clamps the position into its range.
  virtual void SetProgressRange(std::int64_t max) = 0;
  virtual void SetProgressPosition(std::int64_t position) = 0;
  // Makes the window visible and brings it to the front.
  virtual void Show() = 0;
  // Closes the window: it is hidden, not destroyed.
  virtual void Hide() = 0;
};

// The launcher window, the application object and the message boxes.
class LauncherView {
 public:
  virtual ~LauncherView() = default;
  virtual void SetCaption(const std::string& text) = 0;      // window title
  virtual void SetStatus(const std::string& text) = 0;       // lbmenssagem
  virtual void SetVersionLine(const std::string& text) = 0;  // lbversao
  // GIFViewer1: plays the animated picture from the file.
  virtual void PlayAnimation(const std::string& path) = 0;
  // Lets pending GUI messages be processed.
  virtual void ProcessMessages() = 0;
  // Modal message box; returns the button number. The text's line breaks
  // are already made uniform (CR LF) by the caller.
  virtual int ShowMessageBox(const std::string& text, const std::string& caption, int style) = 0;
  // The error dialog of the general error handler (OK and Abort, error icon).
  // Returns true for OK or Escape (go on), false for Abort.
  virtual bool ShowErrorDialog(const std::string& text, const std::string& caption) = 0;
  // Enables the one-shot start-up timer (Timer1, 3000 ms).
  virtual void EnableStartupTimer() = 0;
  virtual void DisableStartupTimer() = 0;
  // The application's request to end: the event loop ends when the current
  // handler returns.
  virtual void RequestEnd() = 0;
  // A new, hidden download window owned by the launcher window.
  virtual std::unique_ptr<DownloadView> CreateDownloadView() = 0;
};

}  // namespace tarnpro
