// The view of a run that nobody watches (the background transfer): no
// window, no box, never the focus. What a box would have said goes to the
// support log; a question is answered No, so nothing is ever installed
// without the shop's own start.
#pragma once

#include <memory>
#include <string>

#include "ui/launcher_view.h"

namespace tarnpro {

class HiddenView final : public LauncherView {
 public:
  void ProcessMessages() override {}
  std::unique_ptr<DownloadView> CreateDownloadView() override;
  void SetCaption(const std::string&) override {}
  void SetStatus(const std::string&) override {}
  void SetVersionLine(const std::string&) override {}
  void PlayAnimation(const std::string&) override {}
  int ShowMessageBox(const std::string& text, const std::string& caption, int style) override;
  bool ShowsBoxes() const override { return false; }
  // Ends the run (the error is logged).
  bool ShowErrorDialog(const std::string& text, const std::string& caption) override;
  void EnableStartupTimer() override {}
  void DisableStartupTimer() override {}
  void RequestEnd() override {}
};

}  // namespace tarnpro
