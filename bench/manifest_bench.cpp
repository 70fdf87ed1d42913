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
#include "net/http_transport.h"
#include "support/scripted_view.h"
#include "ui/update_notices_boxes.h"
#include "update/manifest.h"
#include "update/release_check.h"
#include "update/system_table.h"
#include "update/update_context.h"

int main(int argc, char** argv) {
  using namespace tarnpro;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s SERVER VERSIONS_FOLDER [DEADLINE_MS]\n", argv[0]);
    return 2;
  }
  test_support::ScriptedView view;
  test_support::RecordingSleeper sleeper;
  const auto http = MakeSystemHttpTransport();
  MessageBoxNotices notices(view);
  UpdateServices services;
  services.view = &view;
  services.notices = &notices;
  services.sleeper = &sleeper;
  services.http = http.get();
  LauncherSettings settings;
  settings.server = argv[1];
  if (argc == 4) settings.small_file_deadline_ms = std::atoi(argv[3]);
  const DownloadContext download{.services = services, .settings = settings};
  const std::string versions_folder = DestinationForm(argv[2]);
  const std::string remote_update_folder = "tarnpro/";
  const std::string none;
  const UpdateContext context{.services = services,
                              .download = download,
                              .release = settings,
                              .probe_hosts = settings.probe_hosts,
                              .base_folder = versions_folder,
                              .versions_folder = versions_folder,
                              .remote_update_folder = remote_update_folder,
                              .launcher_entry_name = none};
  SystemTable table;
  table.entry_count = 4;
  table.remote_version_texts.assign(4, "");

  const auto start = std::chrono::steady_clock::now();
  RunRelease release;
  const bool read = FetchManifest(table, context, release) == ManifestOutcome::kRead;
  std::size_t longest_message = 0;
  for (const auto& box : view.boxes) longest_message = std::max(longest_message, box.text.size());
  // The version numbers, as the update procedure takes them next.
  for (const std::string& text : table.remote_version_texts) {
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
