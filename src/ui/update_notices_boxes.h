// The update routines' notices as the launcher's message boxes, caption and
// status line.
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
  void DiskFull() override;
  void Unpacking() override;
  void UpdatingFile(const std::string& entry_name) override;
  void UpdatingLauncher() override;
  void StartingSystem() override;

 private:
  LauncherView& view_;
  bool told_disk_full_ = false;
};

}  // namespace tarnpro
