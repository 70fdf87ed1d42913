// The launcher's message boxes: the texts made of parts, and the general
// error handler's dialog.
#pragma once

#include <exception>
#include <string>

#include "ui/message_box.h"
#include "ui/texts.h"

namespace tarnpro {

class LauncherView;

// "O Sistema " + entry name + " esta em uso por algum usuário."
std::string InUseMessage(const std::string& entry_name);

// The error dialog's text for an error message: a final "." added when
// missing, CR LF CR LF, "Press OK to ignore and risk data corruption.", CR LF,
// "Press Abort to kill the program.".
std::string ErrorDialogText(const std::string& error_message);

// The caption of the error dialog: the executable's file name without its
// extension.
std::string ErrorDialogCaption(const std::string& executable_path);

// The general error handler: shows the error dialog. Returns true when the
// user chose OK (go on), false for Abort (the caller ends the program).
bool HandleUncaughtError(LauncherView& view, const std::string& executable_path,
                         const std::exception& error);

}  // namespace tarnpro
