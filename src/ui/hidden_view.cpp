#include "ui/hidden_view.h"

#include "base/support_log.h"

namespace tarnpro {

namespace {

class HiddenDownloadView final : public DownloadView {
 public:
  void SetTitle(DownloadTitle) override {}
  void SetFileName(const std::string&) override {}
  void SetConnectionInfo(const std::string&) override {}
  void SetProgressRange(std::int64_t) override {}
  void SetProgressPosition(std::int64_t) override {}
  void Show() override {}
  void Hide() override {}
};

}  // namespace

std::unique_ptr<DownloadView> HiddenView::CreateDownloadView() {
  return std::make_unique<HiddenDownloadView>();
}

int HiddenView::ShowMessageBox(const std::string& text, const std::string& caption, int style) {
  Log("box not shown (", caption, "): ", text);
  return style == kStyleQuestionYesNo ? kButtonNo : kButtonOk;
}

bool HiddenView::ShowErrorDialog(const std::string& text, const std::string& caption) {
  Log("error (", caption, "): ", text);
  return false;
}

}  // namespace tarnpro
