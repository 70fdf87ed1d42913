#include "ui/message_box.h"

#include "base/support_log.h"
#include "ui/launcher_view.h"

namespace tarnpro {

std::string NormalizeLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    // CR LF and LF CR are one break each; the second character is consumed.
    const char pair = c == '\r' ? '\n' : '\r';
    // Without this skip CR LF would come out as two breaks; CR CR is no pair and stays two.
    if (i + 1 < text.size() && text[i + 1] == pair) ++i;
    out += "\r\n";
  }
  return out;
}

int ShowMessageBox(LauncherView& view, const std::string& text, const std::string& caption,
                   int style) {
  if (!view.ShowsBoxes()) return view.ShowMessageBox(text, caption, style);
  Log("message box \"", caption, "\" (style ", style, "): ", text);
  const int answer = view.ShowMessageBox(NormalizeLineBreaks(text), caption, style);
  Log("message box \"", caption, "\" answered with button ", answer);
  return answer;
}

void WarningMessage(LauncherView& view, const std::string& text, const std::string& caption) {
  ShowMessageBox(view, text, caption, kStyleWarningOk);
}

}  // namespace tarnpro
