#include "ui/update_notices_boxes.h"

#include "base/message_box.h"
#include "base/views.h"
#include "ui/message_boxes.h"

namespace tarnpro {

void MessageBoxNotices::MainExecutableMissing() {
  ShowMessageBox(view_, msg::kMainExecutableMissing, msg::kMainExecutableMissingCaption,
                 kStyleWarningOk);
}

void MessageBoxNotices::CannotCheckUpdates() {
  WarningMessage(view_, msg::kCannotCheckUpdates, msg::kCannotCheckUpdatesCaption);
}

bool MessageBoxNotices::UpdateWanted() {
  return ShowMessageBox(view_, msg::kUpdateAvailable, msg::kUpdateAvailableCaption,
                        kStyleQuestionYesNo) == kButtonYes;
}

void MessageBoxNotices::ProgramInUse(const std::string& entry_name) {
  WarningMessage(view_, InUseMessage(entry_name), msg::kInUseCaption);
}

}  // namespace tarnpro
