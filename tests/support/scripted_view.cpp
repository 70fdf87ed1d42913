/*
 * Stands in for the launcher's windows and writes the calls into lists that a test can read.
 * ScriptedView keeps the latest texts beside its log and takes answers from the front of its
 * queues, with a default once a queue is empty. CreateDownloadView returns a view that writes into
 * a record also held in download_windows. The log puts view calls, the end of download windows
 * and, when a RecordingSleeper points at it, waits into one sequence.
 */
#include "scripted_view.h"

#include <algorithm>

#include "ui/launcher_view.h"
#include "ui/texts.h"

namespace tarnpro::test_support {

namespace {

// Shares its record with the ScriptedView, so a test can still read what the window was told after
// the view is destroyed. The launcher log is a plain pointer used even in the destructor, so the
// ScriptedView must outlive this view.
class ScriptedDownloadView : public DownloadView {
 public:
  ScriptedDownloadView(std::shared_ptr<RecordedDownloadWindow> record,
                       std::vector<std::string>* launcher_log)
      : record_(std::move(record)), launcher_log_(launcher_log) {}
  ~ScriptedDownloadView() override {
    record_->destroyed = true;
    // Goes to the launcher's log, not the window's events, so that the moment of closing can be
    // compared with the launcher's other calls.
    launcher_log_->push_back("download-window-destroyed");
  }

  // The texts the windows would show, from their home.
  void SetTitle(DownloadTitle title) override {
    record_->events.push_back(std::string("title:") + DownloadTitleText(title));
  }
  void SetFileName(const std::string& file_name) override {
    record_->events.push_back("file:" + DownloadingFileLabel(file_name));
  }
  void SetConnectionInfo(const std::string& text) override {
    record_->events.push_back("info:" + text);
  }
  void SetProgressRange(std::int64_t max) override {
    record_->events.push_back("range:" + std::to_string(max));
  }
  void SetProgressPosition(std::int64_t position) override {
    record_->events.push_back("pos:" + std::to_string(position));
  }
  void Show() override {
    record_->shown = true;
    record_->events.push_back("show");
  }
  void Hide() override { record_->events.push_back("hide"); }

 private:
  std::shared_ptr<RecordedDownloadWindow> record_;
  std::vector<std::string>* launcher_log_;
};

}  // namespace

void ScriptedView::SetCaption(const std::string& text) {
  caption = text;
  log.push_back("caption:" + text);
}

void ScriptedView::SetStatus(const std::string& text) {
  status = text;
  log.push_back("status:" + text);
}

void ScriptedView::SetVersionLine(const std::string& text) {
  version_line = text;
  log.push_back("version:" + text);
}

void ScriptedView::PlayAnimation(const std::string& path) { log.push_back("animation:" + path); }

void ScriptedView::ProcessMessages() { log.push_back("pump"); }

int ScriptedView::ShowMessageBox(const std::string& text, const std::string& box_caption,
                                 int style) {
  // The log line holds only the caption; the full text and style are kept in boxes.
  boxes.push_back({text, box_caption, style});
  log.push_back("box:" + box_caption);
  if (!box_answers.empty()) {
    const int answer = box_answers.front();
    box_answers.pop_front();
    return answer;
  }
  // The low four bits of a message box style choose its buttons, and 4 means Yes/No: 0x24 leaves 4
  // and answers Yes, 0x30 leaves 0 and answers OK.
  return (style & 0x0F) == 4 ? kButtonYes : kButtonOk;
}

bool ScriptedView::ShowErrorDialog(const std::string& text, const std::string& box_caption) {
  error_dialogs.push_back({text, box_caption, 0});
  log.push_back("error:" + box_caption);
  if (!error_answers.empty()) {
    const bool answer = error_answers.front();
    error_answers.pop_front();
    return answer;
  }
  return true;
}

void ScriptedView::EnableStartupTimer() {
  timer_enabled = true;
  log.push_back("timer:on");
}

void ScriptedView::DisableStartupTimer() {
  timer_enabled = false;
  log.push_back("timer:off");
}

void ScriptedView::RequestEnd() {
  ++end_requests;
  log.push_back("end");
}

std::unique_ptr<DownloadView> ScriptedView::CreateDownloadView() {
  auto record = std::make_shared<RecordedDownloadWindow>();
  // Each window gets its own record, kept in the order of creation.
  download_windows.push_back(record);
  log.push_back("download-window");
  return std::make_unique<ScriptedDownloadView>(record, &log);
}

int ScriptedView::Count(const std::string& line) const {
  // Whole lines are compared, so "box:" does not count a line "box:Error".
  return static_cast<int>(std::count(log.begin(), log.end(), line));
}

void RecordingSleeper::Sleep(int milliseconds) {
  waits.push_back(milliseconds);
  // The wait is stored in waits even without a log.
  if (log != nullptr) log->push_back("sleep:" + std::to_string(milliseconds));
}

}  // namespace tarnpro::test_support
