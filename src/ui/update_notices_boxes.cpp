/*
 * Shows the update routines' notices through one LauncherView: problems and the update question
 * open a message box, while progress replaces the caption or status line and asks nothing.
 */
#include "ui/update_notices_boxes.h"

#include "ui/launcher_view.h"
#include "ui/message_boxes.h"

namespace tarnpro {

void MessageBoxNotices::MainExecutableMissing() {
  ShowMessageBox(view_, msg::kMainExecutableMissing, msg::kMainExecutableMissingCaption,
                 kStyleWarningOk);
}

void MessageBoxNotices::CannotCheckUpdates() {
  WarningMessage(view_, msg::kCannotCheckUpdates, msg::kCannotCheckUpdatesCaption);
}

// A box closed in some other way than with Yes counts as a refusal.
bool MessageBoxNotices::UpdateWanted() {
  return ShowMessageBox(view_, msg::kUpdateAvailable, msg::kUpdateAvailableCaption,
                        kStyleQuestionYesNo) == kButtonYes;
}

void MessageBoxNotices::ProgramInUse(const std::string& entry_name) {
  WarningMessage(view_, InUseMessage(entry_name), msg::kInUseCaption);
}

void MessageBoxNotices::DiskFull() {
  if (told_disk_full_) return;
  // Set before the box opens and not cleared here, so a second full disk in the life of this
  // object shows nothing.
  told_disk_full_ = true;
  WarningMessage(view_, msg::kDiskFull, msg::kDiskFullCaption);
}

void MessageBoxNotices::Unpacking() { view_.SetCaption(msg::kUnpackingTitle); }

void MessageBoxNotices::UpdatingFile(const std::string& entry_name) {
  view_.SetCaption(msg::kUpdatingFileTitle + entry_name);
}

void MessageBoxNotices::UpdatingLauncher() { view_.SetCaption(msg::kUpdatingLauncherTitle); }

void MessageBoxNotices::StartingSystem() { view_.SetStatus(msg::kStartingSystemStatus); }

}  // namespace tarnpro
