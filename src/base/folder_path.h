// Folders and file names joined and cut in one place. A folder text here
// ends with its separator ("C:\Suite\"), so that a name is appended to it
// directly; these helpers give a folder text that form and take it apart.
#pragma once

#include <string>
#include <string_view>

namespace tarnpro {

// True when the folder text ends in "\" or "/". Both count on every
// platform: folder texts come from the suite's Windows settings files,
// where either may end a folder, and no shop names a folder with a final "\".
bool EndsInSeparator(std::string_view folder);

// The folder text with the platform's separator ("\" on Windows, "/"
// elsewhere) appended, unless it is empty or already ends in a separator.
// A drive ("C:") gets one too and so names the drive's root.
std::string WithSeparator(std::string_view folder);

// The path of the name inside the folder: WithSeparator(folder) + name; the
// name alone when the folder is empty. The name is appended as it stands,
// never taken as a path of its own (a name "\x" stays below the folder).
std::string JoinPath(std::string_view folder, std::string_view name);

// The folder part of a path, up to and including its last separator; ""
// when it holds none. On Windows "\", "/" and a drive's ":" separate
// ("C:TarnPro.exe" lies in "C:"), elsewhere only "/".
std::string FolderPart(std::string_view path);

// The name part of a path, after its last separator (as FolderPart
// separates); the whole path when it holds none.
std::string NamePart(std::string_view path);

// A relative path written with "/" (as the update server's paths are), in
// the platform's form: each "/" becomes the platform's separator.
std::string PlatformForm(std::string_view relative_path);

}  // namespace tarnpro
