// The launcher's message boxes: the catalogue of texts and captions, the
// warning message and the general error handler's dialog.
#pragma once

#include <exception>
#include <string>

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

// Lone CR, lone LF and LF CR become CR LF; CR LF stays.
std::string NormalizeLineBreaks(const std::string& text);

// Shows the box (line breaks made uniform) and returns the button number.
int ShowMessageBox(LauncherView& view, const std::string& text, const std::string& caption,
                   int style);

// Shows the box with style 48 and waits until it is closed.
void WarningMessage(LauncherView& view, const std::string& text, const std::string& caption);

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
