// What file downloads ask of the application's windows. The downloads say
// which title is due and which file is on its way; the windows hold the
// texts. The Windows build implements these with Win32 windows; tests use a
// scripted view that records every call. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarnpro {

// The title band of a download window.
enum class DownloadTitle {
  kNone,         // an empty band
  kUpdates,      // the update archives and patches
  kUpdateCheck,  // the manifest
  kDependency,   // a missing database client file
};

// The download window (one per file download).
class DownloadView {
 public:
  virtual ~DownloadView() = default;
  virtual void SetTitle(DownloadTitle title) = 0;               // lblTitulo
  virtual void SetFileName(const std::string& file_name) = 0;   // lbarquivo
  virtual void SetConnectionInfo(const std::string& text) = 0;  // lConnectionInfo
  // ProgressBar1. The bar clamps the position into its range.
  virtual void SetProgressRange(std::int64_t max) = 0;
  virtual void SetProgressPosition(std::int64_t position) = 0;
  // Makes the window visible and brings it to the front.
  virtual void Show() = 0;
  // Closes the window: it is hidden, not destroyed.
  virtual void Hide() = 0;
};

// The application as the downloads see it.
class DownloadWindows {
 public:
  virtual ~DownloadWindows() = default;
  // Lets pending GUI messages be processed.
  virtual void ProcessMessages() = 0;
  // A new, hidden download window owned by the application's window.
  virtual std::unique_ptr<DownloadView> CreateDownloadView() = 0;
  // A secure channel was refused; the message names the host and the reason.
  // Waits until the user has read it.
  virtual void SecureChannelRefused(const std::string& message) = 0;
};

}  // namespace tarnpro
