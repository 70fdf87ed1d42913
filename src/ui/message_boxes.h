// The launcher's message boxes: the catalogue of texts and captions, the
// warning message and the general error handler's dialog.
#pragma once

#include <exception>
#include <string>

#include "base/message_box.h"

namespace tarnpro {

class LauncherView;

namespace msg {
inline constexpr const char* kMainExecutableMissing =
    "Arquivo executável do sistema não encontrado";
inline constexpr const char* kMainExecutableMissingCaption = "Problema encontrado";
inline constexpr const char* kCannotCheckUpdates = "Não foi possível verificar atualizações";
inline constexpr const char* kCannotCheckUpdatesCaption = "Erro";
inline constexpr const char* kUpdateAvailable = "Atualização disponível\rDeseja atualizar ?";
inline constexpr const char* kUpdateAvailableCaption = "Atualização do sistema";
inline constexpr const char* kInUsePrefix = "O Sistema ";
inline constexpr const char* kInUseSuffix = " esta em uso por algum usuário.";
inline constexpr const char* kInUseCaption = "Atenção";
}  // namespace msg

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
