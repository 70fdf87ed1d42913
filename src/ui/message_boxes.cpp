#include "ui/message_boxes.h"

#include "base/support_log.h"
#include "ui/launcher_view.h"

namespace tarnpro {

void LauncherView::SecureChannelRefused(const std::string& message) {
  WarningMessage(*this, message, msg::kSecureChannelCaption);
}

std::string InUseMessage(const std::string& entry_name) {
  return std::string(msg::kInUsePrefix) + entry_name + msg::kInUseSuffix;
}

std::string ErrorDialogText(const std::string& error_message) {
  std::string text = error_message;
  // The empty test must come first, as back() needs a character. Only a full stop counts as an
  // ending: "Pergunta?" becomes "Pergunta?.".
  if (text.empty() || text.back() != '.') text += '.';
  return text +
         "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";
}

std::string ErrorDialogCaption(const std::string& executable_path) {
  // The colon covers a path such as "C:TarnPro.exe"; with no separator the whole path is the name.
  const std::size_t separator = executable_path.find_last_of("\\/:");
  std::string name =
      separator == std::string::npos ? executable_path : executable_path.substr(separator + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".exe" stays whole instead of leaving an empty caption.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

bool HandleUncaughtError(LauncherView& view, const std::string& executable_path,
                         const std::exception& error) {
  Log("ERROR: ", error.what());
  // Line breaks are made uniform here because this dialog does not pass through ShowMessageBox.
  const bool go_on = view.ShowErrorDialog(NormalizeLineBreaks(ErrorDialogText(error.what())),
                                          ErrorDialogCaption(executable_path));
  Log("error dialog answered ", go_on ? "OK (go on)" : "Abort (end the program)");
  return go_on;
}

}  // namespace tarnpro
