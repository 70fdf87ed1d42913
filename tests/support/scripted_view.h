// A view for tests: records every text the launcher shows and answers each
// message box from a script. A refused secure channel is a warning box, as
// in the real window.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/sleeper.h"
#include "ui/launcher_view.h"

namespace tarnpro::test_support {

struct RecordedBox {
  std::string text;
  std::string caption;
  int style = 0;
};

// Everything a download window was told, in order ("title:..", "file:..",
// "info:..", "range:N", "pos:N", "show", "hide").
struct RecordedDownloadWindow {
  std::vector<std::string> events;
  bool shown = false;
  bool destroyed = false;
};

class ScriptedView : public LauncherView {
 public:
  // Answers for the coming message boxes, in order. Without an answer left a
  // box answers OK (1), or Yes (6) for a Yes/No box.
  std::deque<int> box_answers;
  // Answers for error dialogs: true = OK, false = Abort. Default OK.
  std::deque<bool> error_answers;

  // Every call, in order: "caption:..", "status:..", "version:..",
  // "animation:..", "pump", "box:<caption>", "error:<caption>", "timer:on",
  // "timer:off", "end", "download-window".
  std::vector<std::string> log;
  std::vector<RecordedBox> boxes;
  std::vector<RecordedBox> error_dialogs;
  std::vector<std::shared_ptr<RecordedDownloadWindow>> download_windows;
  std::string caption;
  std::string status;
  std::string version_line;
  bool timer_enabled = false;
  int end_requests = 0;

  void SetCaption(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void SetVersionLine(const std::string& text) override;
  void PlayAnimation(const std::string& path) override;
  void ProcessMessages() override;
  int ShowMessageBox(const std::string& text, const std::string& caption, int style) override;
  bool ShowErrorDialog(const std::string& text, const std::string& caption) override;
  void EnableStartupTimer() override;
  void DisableStartupTimer() override;
  void RequestEnd() override;
  std::unique_ptr<DownloadView> CreateDownloadView() override;

  // How many log lines equal the text.
  int Count(const std::string& line) const;
};

// Records waits instead of waiting.
class RecordingSleeper : public Sleeper {
 public:
  std::vector<int> waits;
  // When set, each wait is also appended to this log as "sleep:N", so the
  // order of waits and view calls can be checked.
  std::vector<std::string>* log = nullptr;
  void Sleep(int milliseconds) override;
};

}  // namespace tarnpro::test_support
