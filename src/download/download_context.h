// What a file download works with (its context) and what it fetches (its
// job).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/launcher_settings.h"
#include "download/download_view.h"
#include "net/transfer_policy.h"

namespace tarnpro {

class HttpTransport;
class Sleeper;
class TimeBudget;

// The outside world of a download. view and http must be set; sleeper may be
// null (a cut transfer is then resumed without the pause before it). The
// update routines' services extend these, so each is declared once.
struct DownloadServices {
  // Pumps pending messages, makes the download windows and tells of a
  // refused secure channel.
  DownloadWindows* view = nullptr;
  HttpTransport* http = nullptr;
  Sleeper* sleeper = nullptr;
};

// What file downloads work with; it refers to its parts and owns none.
struct DownloadContext {
  const DownloadServices& services;
  // The server, the timeout, the size and rate limits, the small-file
  // deadline and the proxy.
  const DownloadSettings& settings;
  // The window title of a job that names none.
  DownloadTitle default_title = DownloadTitle::kNone;
  // Hosts whose refused secure channel the user has been told of in this run:
  // a refusal of one of them is logged, not shown again. May be null: each
  // refusal is then shown.
  std::set<std::string>* refused_hosts_told = nullptr;
  // When set, every transfer made through this context (signatures included)
  // ends when the budget does.
  const TimeBudget* budget = nullptr;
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
  // Window title; none for the context's default title.
  std::optional<DownloadTitle> title = std::nullopt;
  // Show the download window at the start (it shows itself at the first
  // packet all the same).
  bool show = true;
  // The delivered file must carry a valid signature (relative_path +
  // ".minisig") by one of trusted_keys before it takes its final name; an
  // empty key accepts nothing.
  bool signature_required = false;
  std::vector<std::string> trusted_keys = {};
  // When set, a delivered file of another size or BLAKE2b-512 is deleted and
  // never takes its final name (false is returned, as for a failed
  // signature), and a body above the size is not delivered.
  std::optional<ExpectedContent> expected = std::nullopt;
  // When set, the transfer's resumes and redirects come from this budget,
  // shared with the other transfers of one entry; else one of its own.
  TransferBudget* budget = nullptr;
  // The transfer's keep_partial: a partial file left by an earlier run is
  // taken up instead of deleted.
  bool keep_partial = false;
};

}  // namespace tarnpro
