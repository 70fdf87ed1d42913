// Showing a message box: its line breaks made uniform, and the box and its
// answer written to the support log, whichever layer shows it.
#pragma once

#include <string>

namespace tarnpro {

class LauncherView;

// Lone CR, lone LF and LF CR become CR LF; CR LF stays.
std::string NormalizeLineBreaks(const std::string& text);

// Shows the box (line breaks made uniform) and returns the button number.
int ShowMessageBox(LauncherView& view, const std::string& text, const std::string& caption,
                   int style);

// Shows the box with style 48 and waits until it is closed.
void WarningMessage(LauncherView& view, const std::string& text, const std::string& caption);

}  // namespace tarnpro
