// The update routines' notices as the launcher's message boxes.
#pragma once

#include <string>

#include "update/update_notices.h"

namespace tarnpro {

class LauncherView;

class MessageBoxNotices final : public UpdateNotices {
 public:
  explicit MessageBoxNotices(LauncherView& view) : view_(view) {}

  void MainExecutableMissing() override;
  void CannotCheckUpdates() override;
  bool UpdateWanted() override;
  void ProgramInUse(const std::string& entry_name) override;

 private:
  LauncherView& view_;
};

}  // namespace tarnpro
