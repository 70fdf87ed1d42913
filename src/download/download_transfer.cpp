#include "download/download_transfer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/platform.h"
#include "download/http_transport.h"
#include "download/http_url.h"
#include "download/partial_file.h"

namespace tarnpro {

namespace {

std::uint16_t Saturate16(double value) {
  if (!(value > 0)) return 0;
  if (value >= 65535.0) return 65535;
  return static_cast<std::uint16_t>(value);
}

// The destination folder with a separator appended when it lacks one.
std::string FolderWithSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
  return folder + kPathSeparator;
}

// Receives one response into the partial file and raises the component's
// events for it.
class TransferReceiver final : public HttpReceiver {
 public:
  TransferReceiver(TACBrDownload& component, PartialFile& file, TransferPace& pace)
      : component_(component), file_(file), pace_(pace) {}

  void OnConnected(bool) override {
    if (component_.OnHookStatus) component_.OnHookStatus(THookSocketReason::HR_Connect, 0, 0);
  }

  void OnHead(const HttpResponseHead& head) override { head_ = head; }

  bool OnBody(const char* data, std::size_t size) override {
    const auto announced = head_ ? head_->content_length : std::nullopt;
    if (!clock_started_) {
      clock_started_ = true;
      start_ = std::chrono::steady_clock::now();
      if (announced && *announced >= 1) {
        to_download_ = *announced;
        if (component_.OnHookStatus) {
          component_.OnHookStatus(THookSocketReason::HR_ReadCount, to_download_, 0);
        }
      }
    }
    const auto incoming = static_cast<std::int64_t>(size);
    if ((announced && *announced > component_.MaxBytes) ||
        received_ + incoming > component_.MaxBytes) {
      over_limit_ = true;
      return false;
    }
    file_.Append(data, size);
    received_ += incoming;
    const auto now = std::chrono::steady_clock::now();
    pace_.Count(incoming, now);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const MonitorValues values = ComputeMonitorValues(to_download_, received_, elapsed, speed_);
    speed_ = values.average_speed;
    if (component_.OnHookMonitor) {
      component_.OnHookMonitor(to_download_, received_, values.average_speed, values.hour,
                               values.min, values.sec);
    }
    return true;
  }

  bool InTime() override { return pace_.InTime(std::chrono::steady_clock::now()); }

  const std::optional<HttpResponseHead>& head() const { return head_; }

  // The body arrived whole and within the size limit.
  bool BodyComplete(HttpOutcome outcome) const {
    if (outcome != HttpOutcome::kComplete || over_limit_ || !head_) return false;
    return !head_->content_length || *head_->content_length == received_;
  }

 private:
  TACBrDownload& component_;
  PartialFile& file_;
  TransferPace& pace_;
  std::optional<HttpResponseHead> head_;
  bool clock_started_ = false;
  bool over_limit_ = false;
  std::chrono::steady_clock::time_point start_;
  std::int64_t to_download_ = 0;
  std::int64_t received_ = 0;
  double speed_ = 0;
};

}  // namespace

MonitorValues ComputeMonitorValues(std::int64_t to_download, std::int64_t downloaded,
                                   double elapsed_seconds, double previous_speed) {
  MonitorValues values;
  values.average_speed = elapsed_seconds > 0
                             ? static_cast<double>(downloaded) / 1024.0 / elapsed_seconds
                             : previous_speed;
  if (values.average_speed > 0) {
    const double left_kb = static_cast<double>(to_download - downloaded) / 1024.0;
    values.sec = Saturate16(left_kb / values.average_speed);
  } else {
    values.sec = Saturate16(elapsed_seconds);
  }
  values.hour = Saturate16(elapsed_seconds / 3600.0);
  values.min = static_cast<std::uint16_t>(static_cast<std::int64_t>(elapsed_seconds / 60.0) % 60);
  return values;
}

void TACBrDownload::StartDownload() {
  DownloadStatus = TDownloadStatus::stDownload;
  delivery_refused_ = false;
  std::vector<std::string> chain;
  TransferPace pace(Limits, std::chrono::steady_clock::now());
  Request(DownloadUrl, chain, pace);
}

void TACBrDownload::Request(const std::string& url, std::vector<std::string>& chain,
                            TransferPace& pace) {
  const std::string folder = FolderWithSeparator(DownloadDest);
  const std::string final_path = folder + DownloadNomeArq;
  const std::string partial_path = final_path + ".part";
  chain.push_back(url);

  PartialFile file(partial_path);
  if (OnBeforeDownload) OnBeforeDownload();
  TransferReceiver receiver(*this, file, pace);
  const HttpOutcome outcome =
      http_.Get(url, pace.WaitMs(TimeoutMs, std::chrono::steady_clock::now()), receiver);
  file.Close();

  const int status = receiver.head() ? receiver.head()->status : 0;
  if ((status == 200 || status == 206) && receiver.BodyComplete(outcome)) {
    if (AcceptDelivery && !AcceptDelivery(partial_path)) {
      DeleteFileIfPresent(partial_path);
      delivery_refused_ = true;
    } else {
      if (FileExists(final_path) && !DeleteFileIfPresent(final_path)) {
        throw Error("Não foi possível excluir o arquivo: " + final_path);
      }
      std::error_code ec;
      std::filesystem::rename(PathFromUtf8(partial_path), PathFromUtf8(final_path), ec);
      if (ec) {
        throw Error("Não foi possível renomear o arquivo: " + partial_path + " para " + final_path);
      }
    }
  } else if (status == 302 && !receiver.head()->location.empty()) {
    const std::string next = ResolveLocation(url, receiver.head()->location);
    const bool seen = std::find(chain.begin(), chain.end(), next) != chain.end();
    if (static_cast<int>(chain.size()) <= kMaxRedirects && !seen) {
      DownloadStatus = TDownloadStatus::stRedirect;
      Request(next, chain, pace);
      DownloadStatus = TDownloadStatus::stDownload;
    }
  }
  if (OnAfterDownload) OnAfterDownload();
}

}  // namespace tarnpro
