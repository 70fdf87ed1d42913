// Fetches one file of the update server into a local folder with the
// download window, and verifies archives, executables and libraries.
#pragma once

#include <cstdint>
#include <string>

#include "net/transfer_pace.h"

namespace tarnpro {

class Tfprincipal;
struct LauncherSettings;

// Limits of archives and dependency files: the minimum rate of the settings.
TransferLimits FileTransferLimits(const LauncherSettings& settings);
// Limits of the manifest and of signatures: the whole transfer within the
// deadline of the settings.
TransferLimits SmallFileTransferLimits(const LauncherSettings& settings);

// The update base URL: the server's address ("http://" in front unless it
// begins with "http://" or "https://", final "/" dropped) + "/downloads/".
std::string UpdateBaseUrl(const std::string& server);

// The part of the path after its last "/", "\" or ":" (all of it when none).
std::string FileNamePart(const std::string& path);

// The destination folder with characters of code 32 and below removed at
// both ends and the platform's separator ("\" on Windows) appended when it is
// not empty and lacks "\" or "/".
std::string DestinationForm(const std::string& folder);

// Downloads UpdateBaseUrl(settings.server) + relative_path into the
// destination folder through a download window. Returns the window's
// completed flag: true when the transfer ran to its end (also after an error
// status or no answer); false when a delivered .zip, .exe or .dll failed its
// authenticity check against relative_path + ".minisig" and the keys trusted
// by the settings (TrustedKeys): the delivered bytes are then deleted and never take the final
// name, and a final file from before stays untouched. File errors of the
// transfer are raised after the window has been destroyed.
bool FileDownload(Tfprincipal& window, const std::string& relative_path,
                  const std::string& destination_folder, const std::string& title, bool show);

// What a delivered file must be, from a verified release file.
struct ExpectedContent {
  std::int64_t size = 0;
  std::string blake2b_512;  // the 64 bytes of the digest
};

// FileDownload of a file whose size and BLAKE2b-512 are known: a body of
// another size or digest is deleted and never takes the final name (false
// is returned, as for a failed signature), on top of the signature check of
// a .zip, .exe or .dll.
bool FileDownload(Tfprincipal& window, const std::string& relative_path,
                  const std::string& destination_folder, const std::string& title, bool show,
                  const ExpectedContent& expected);

// FileDownload of a small file: the transfer keeps the limits instead of
// those of FileTransferLimits, and a body above max_bytes is not delivered.
bool FileDownload(Tfprincipal& window, const std::string& relative_path,
                  const std::string& destination_folder, const std::string& title, bool show,
                  const TransferLimits& limits, std::int64_t max_bytes);

}  // namespace tarnpro
