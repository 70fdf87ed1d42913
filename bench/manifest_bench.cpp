// Runs the launcher's manifest fetch (five attempts, as at start-up) against
// a server and prints what came of it, the time, the longest message text
// it would show and the peak memory. Meant for servers that misbehave: an
// endless or huge manifest, a lying length, a drip.
//
//   manifest_bench SERVER VERSIONS_FOLDER [DEADLINE_MS]
//
// SERVER is host:port; the manifest is http://SERVER/downloads/tarnpro/versao.txt.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/file_download.h"
#include "formats/version_numbers.h"
#include "launcher/uprincipal.h"
#include "net/http_transport.h"
#include "support/scripted_view.h"
#include "update/manifest.h"
#include "update/release_check.h"

int main(int argc, char** argv) {
  using namespace tarnpro;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s SERVER VERSIONS_FOLDER [DEADLINE_MS]\n", argv[0]);
    return 2;
  }
  test_support::ScriptedView view;
  test_support::RecordingSleeper sleeper;
  const auto http = MakeSystemHttpTransport();
  LauncherServices services;
  services.sleeper = &sleeper;
  services.http = http.get();
  // The launcher window's state builds the contexts and the notices, as at
  // start-up.
  Tfprincipal window(view, std::move(services));
  window.settings.server = argv[1];
  if (argc == 4) window.settings.small_file_deadline_ms = std::atoi(argv[3]);
  window.versions_folder = DestinationForm(argv[2]);
  window.base_folder = window.versions_folder;
  window.remote_update_folder = "tarnpro/";
  window.entry_count = 4;
  window.remote_version_texts.assign(4, "");
  const DownloadContext download = window.download_context();

  const auto start = std::chrono::steady_clock::now();
  RunRelease release;
  const bool read =
      FetchManifest(window, window.update_context(download), release) == ManifestOutcome::kRead;
  std::size_t longest_message = 0;
  for (const auto& box : view.boxes) longest_message = std::max(longest_message, box.text.size());
  // The version numbers, as the update procedure takes them next.
  for (const std::string& text : window.remote_version_texts) {
    try {
      VersionNumber(text);
    } catch (const ConversionError& e) {
      longest_message = std::max(longest_message, std::string(e.what()).size());
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("manifest=%s seconds=%.2f boxes=%zu longest_message=%zu peak_rss_kib=%ld\n",
              read ? "read" : "refused", seconds, view.boxes.size(), longest_message,
              usage.ru_maxrss);
  return 0;
}
