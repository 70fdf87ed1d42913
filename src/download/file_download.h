// Fetches one file of the update server into a local folder with the
// download window, and verifies archives, executables and libraries.
#pragma once

#include <string>

namespace tarnpro {

class Tfprincipal;

// The update base URL: "http://" + server + "/downloads/".
std::string UpdateBaseUrl(const std::string& server);

// The part of the path after its last "/", "\" or ":" (all of it when none).
std::string FileNamePart(const std::string& path);

// The destination folder with characters of code 32 and below removed at
// both ends and "\" appended when it is not empty and lacks "\" or "/".
std::string DestinationForm(const std::string& folder);

// Downloads base URL + relative_path into the destination folder. Returns the
// download window's completed flag: true when the transfer ran to its end
// (also after an error status or no answer); false when a delivered .zip,
// .exe or .dll failed its authenticity check (the file is then gone). File
// errors of the transfer are raised after the window has been destroyed.
bool FileDownload(Tfprincipal& window, const std::string& relative_path,
                  const std::string& destination_folder, const std::string& title, bool show);

}  // namespace tarnpro
