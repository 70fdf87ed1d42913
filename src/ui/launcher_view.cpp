/*
 * Turns a refused secure channel into a logged warning box on the launcher.
 */
#include "ui/launcher_view.h"

#include "ui/message_box.h"
#include "ui/texts.h"

namespace tarnpro {

void LauncherView::SecureChannelRefused(const std::string& message) {
  WarningMessage(*this, message, msg::kSecureChannelCaption);
}

}  // namespace tarnpro
