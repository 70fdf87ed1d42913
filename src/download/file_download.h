// Fetches one file of the update server into a local folder with the
// download window, and verifies the files that must be signed.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "config/launcher_settings.h"
#include "net/transfer_pace.h"

namespace tarnpro {

class HttpTransport;
class LauncherView;
class Sleeper;

// What file downloads work with. view and http must be set; sleeper may be
// null (a cut transfer is then resumed without the pause before it).
struct DownloadContext {
  // Pumps pending messages, makes the download windows and shows the box of a
  // refused secure channel.
  LauncherView* view = nullptr;
  HttpTransport* http = nullptr;
  Sleeper* sleeper = nullptr;
  // Of the settings the download reads the server, the trusted public keys
  // (TrustedKeys; an empty key accepts no signed file), the timeout, the size and rate
  // limits, the small-file deadline and the proxy.
  LauncherSettings settings;
  // The window title of a job that names none (may be empty).
  std::string default_title;
  // Hosts whose refused secure channel the user has been told of in this run:
  // a refusal of one of them is logged, not shown again. May be null: each
  // refusal is then shown.
  std::set<std::string>* refused_hosts_told = nullptr;
};

// What a delivered file must be, from a verified release file.
struct ExpectedContent {
  std::int64_t size = 0;
  std::string blake2b_512;  // the 64 bytes of the digest
  struct Bytes {
    std::int64_t size = 0;
    std::string blake2b_512;
  };
  // The file of the publication being replaced, accepted as well while the
  // publisher puts the new one in place.
  std::optional<Bytes> previous = std::nullopt;
};

// One file to fetch.
struct DownloadJob {
  // Path below the update base URL; its last part names the local file.
  std::string relative_path;
  std::string destination_folder;
  // Window title; empty for the context's default title.
  std::string title;
  // Show the download window at the start (it shows itself at the first
  // packet all the same).
  bool show = true;
  // The delivered file must carry a valid signature (relative_path +
  // ".minisig") before it takes its final name.
  bool signature_required = false;
  // When set, a delivered file of another size or BLAKE2b-512 is deleted and
  // never takes its final name (false is returned, as for a failed
  // signature), and a body above the size is not delivered.
  std::optional<ExpectedContent> expected = std::nullopt;
};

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

// Downloads UpdateBaseUrl(settings.server) + the job's relative path into
// its destination folder through a download window. Returns the window's
// completed flag: true when the transfer ran to its end (also after an error
// status or no answer); false when a delivered file of a job that requires a
// signature failed its authenticity check against relative_path +
// ".minisig" and the keys the settings trust (TrustedKeys), or a job's
// expected content did not match: the delivered bytes are then
// deleted and never take the final name, and a final file from before stays
// untouched. File errors of the transfer are raised after the window has been
// destroyed.
bool FileDownload(const DownloadContext& context, const DownloadJob& job);

// FileDownload of a small file: the transfer keeps the limits instead of
// those of FileTransferLimits, and a body above max_bytes is not delivered.
bool FileDownload(const DownloadContext& context, const DownloadJob& job,
                  const TransferLimits& limits, std::int64_t max_bytes);

}  // namespace tarnpro
