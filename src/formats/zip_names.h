// Which entry names of an archive may be written below a target folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnpro {

// The path below the target folder that an entry name (UTF-8) stands for:
// its segments joined by "/", with "." and empty segments dropped and ".."
// steps resolved; "" for the folder itself. Both "/" and "\" separate
// segments. The same rules hold on every platform, since the archives are
// meant for Windows. nullopt when the name is not safe to write:
// - empty, malformed UTF-8, or absolute ("/x", "\x");
// - a ".." step that leads above the folder ("..", "a/../../x");
// - a control character (below U+0020, or U+007F);
// - a character Windows forbids in names (: * ? " < > |), which also rules
//   out drives ("C:x") and alternate data streams ("a.exe:s");
// - a segment ending in "." or " " (other than "." and ".."), which Windows
//   would silently trim into another name;
// - a device name Windows opens in any folder (CON, PRN, AUX, NUL, COM0-9,
//   LPT0-9, CONIN$, CONOUT$, with or without an extension).
std::optional<std::string> ZipEntryRelativePath(std::string_view name);

}  // namespace tarnpro
