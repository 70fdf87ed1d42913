// Downloads one file through the launcher's file download, with the download
// window's progress handlers running at every packet (the view draws
// nothing), and prints the time, the throughput and the peak memory.
//
//   download_bench SERVER RELATIVE_PATH DESTINATION_FOLDER [PUBLIC_KEY]
//
// SERVER is host:port; the file is fetched from http://SERVER/downloads/PATH.
// With PUBLIC_KEY (the base64 line), the file is verified against
// PATH.minisig as the launcher verifies archives, and the time includes the
// check.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "base/fs_utf8.h"
#include "download/download_view.h"
#include "download/file_download.h"
#include "net/http_transport.h"

namespace {

using namespace tarnpro;

class NullDownloadView final : public DownloadView {
 public:
  void SetTitle(DownloadTitle) override {}
  void SetFileName(const std::string&) override {}
  void SetConnectionInfo(const std::string& text) override { last_text_ = text; }
  void SetProgressRange(std::int64_t) override {}
  void SetProgressPosition(std::int64_t) override {}
  void Show() override {}
  void Hide() override {}

 private:
  std::string last_text_;
};

class NullView final : public DownloadWindows {
 public:
  long pumps = 0;
  void ProcessMessages() override { ++pumps; }
  std::unique_ptr<DownloadView> CreateDownloadView() override {
    return std::make_unique<NullDownloadView>();
  }
  void SecureChannelRefused(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s SERVER RELATIVE_PATH DESTINATION_FOLDER [PUBLIC_KEY]\n",
                 argv[0]);
    return 2;
  }
  NullView view;
  const auto http = MakeSystemHttpTransport();
  DownloadServices services;
  services.view = &view;
  services.http = http.get();
  DownloadSettings settings;
  settings.server = argv[1];
  const DownloadContext context{.services = services, .settings = settings};
  const std::string relative_path = argv[2];
  const std::string folder = argv[3];

  const auto start = std::chrono::steady_clock::now();
  const bool completed = FileDownload(context, {.relative_path = relative_path,
                                                .destination_folder = folder,
                                                .show = true,
                                                .signature_required = argc == 5,
                                                .trusted_keys = {argc == 5 ? argv[4] : ""}});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const std::string final_path = DestinationForm(folder) + FileNamePart(relative_path);
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(PathFromUtf8(final_path), ec);
  if (!completed || ec) {
    std::fprintf(stderr, "download failed (completed=%d, file %s)\n", completed ? 1 : 0,
                 ec ? "missing" : "present");
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("bytes=%llu seconds=%.3f mib_per_s=%.1f peak_rss_kib=%ld progress_reports=%ld\n",
              static_cast<unsigned long long>(bytes), seconds,
              static_cast<double>(bytes) / 1048576.0 / seconds, usage.ru_maxrss, view.pumps - 2);
  return 0;
}
