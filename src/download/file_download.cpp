#include "download/file_download.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>
#include <memory>
#include <optional>
#include <string_view>

#include "base/fs_utf8.h"
#include "base/platform.h"
#include "base/sleeper.h"
#include "base/support_log.h"
#include "signature/crypto.h"
#include "net/http_fetch.h"
#include "net/request_url.h"
#include "signature/signature.h"
#include "download/uftpdownload.h"
#include "config/launcher_settings.h"
#include "state/uprincipal.h"
#include "base/views.h"

namespace tarnpro {

namespace {

// Signature files are a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxSignatureBytes = 64 * 1024;

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// Archives, executables and libraries must be signed; other files are data.
bool NeedsSignature(const std::string& file_name) {
  return EndsWithNoCase(file_name, ".zip") || EndsWithNoCase(file_name, ".exe") ||
         EndsWithNoCase(file_name, ".dll");
}

}  // namespace

std::string UpdateBaseUrl(const std::string& server) {
  const auto starts_with = [&server](const std::string& scheme) {
    return server.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), server.begin(), [](char a, char b) {
             return a == std::tolower(static_cast<unsigned char>(b));
           });
  };
  std::string base =
      starts_with("http://") || starts_with("https://") ? server : "http://" + server;
  while (base.back() == '/') base.pop_back();
  return base + "/downloads/";
}

std::string FileNamePart(const std::string& path) {
  const auto last = path.find_last_of("/\\:");
  return last == std::string::npos ? path : path.substr(last + 1);
}

std::string DestinationForm(const std::string& folder) {
  const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  const auto first = std::find_if_not(folder.begin(), folder.end(), is_blank);
  const auto last = std::find_if_not(folder.rbegin(), folder.rend(), is_blank).base();
  std::string form = first < last ? std::string(first, last) : std::string();
  if (!form.empty() && form.back() != '\\' && form.back() != '/') form += kPathSeparator;
  return form;
}

TransferLimits FileTransferLimits(const LauncherSettings& settings) {
  TransferLimits limits;
  limits.min_bytes_per_second = settings.min_bytes_per_second;
  limits.rate_window_ms = settings.rate_window_ms;
  return limits;
}

TransferLimits SmallFileTransferLimits(const LauncherSettings& settings) {
  TransferLimits limits;
  limits.deadline_ms = settings.small_file_deadline_ms;
  return limits;
}

namespace {

// Why the delivered file is not the expected one, or "" when it is.
std::string ContentProblem(const std::string& path, const std::optional<std::string>& digest,
                           const ExpectedContent& expected) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(PathFromUtf8(path), ec);
  if (ec) return "cannot be read";
  if (static_cast<std::int64_t>(size) != expected.size) {
    return std::to_string(size) + " bytes, the release file lists " + std::to_string(expected.size);
  }
  try {
    if ((digest ? *digest : Blake2b512OfFile(path)) != expected.blake2b_512) {
      return "its digest differs from the release file's";
    }
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

bool DownloadChecked(Tfprincipal& window, const std::string& relative_path,
                     const std::string& destination_folder, const std::string& title, bool show,
                     const TransferLimits& limits, std::int64_t max_bytes,
                     const ExpectedContent* expected);

}  // namespace

bool FileDownload(Tfprincipal& window, const std::string& relative_path,
                  const std::string& destination_folder, const std::string& title, bool show) {
  return DownloadChecked(window, relative_path, destination_folder, title, show,
                         FileTransferLimits(window.settings), window.settings.max_download_bytes,
                         nullptr);
}

bool FileDownload(Tfprincipal& window, const std::string& relative_path,
                  const std::string& destination_folder, const std::string& title, bool show,
                  const ExpectedContent& expected) {
  return DownloadChecked(window, relative_path, destination_folder, title, show,
                         FileTransferLimits(window.settings),
                         std::min(expected.size, window.settings.max_download_bytes), &expected);
}

bool FileDownload(Tfprincipal& window, const std::string& relative_path,
                  const std::string& destination_folder, const std::string& title, bool show,
                  const TransferLimits& limits, std::int64_t max_bytes) {
  return DownloadChecked(window, relative_path, destination_folder, title, show, limits, max_bytes,
                         nullptr);
}

namespace {

bool DownloadChecked(Tfprincipal& window, const std::string& relative_path,
                     const std::string& destination_folder, const std::string& title, bool show,
                     const TransferLimits& limits, std::int64_t max_bytes,
                     const ExpectedContent* expected) {
  LauncherView& application = window.view();
  HttpTransport& http = *window.services().http;
  application.ProcessMessages();

  const std::string file_name = FileNamePart(relative_path);
  const std::string folder = DestinationForm(destination_folder);
  const std::string url = UpdateBaseUrl(window.settings.server) + PathForUrl(relative_path);
  DeleteFileIfPresent(folder + file_name + ".part");

  auto fftpdownload = std::make_unique<Tfftpdownload>(
      application, application.CreateDownloadView(), http, window.settings, UserNumberSeparators());
  fftpdownload->view().SetTitle(title.empty() ? window.default_download_title : title);
  fftpdownload->edurl = url;
  fftpdownload->edArq = file_name;
  fftpdownload->edfile = folder;
  fftpdownload->fACBrDownload.Limits = limits;
  fftpdownload->fACBrDownload.MaxBytes = max_bytes;

  // Hashed as the body streams in, so the check reads nothing back.
  std::unique_ptr<Blake2b> body_hash;
  const bool needs_signature = NeedsSignature(file_name);
  if (needs_signature || expected) {
    // The delivered bytes are checked before they take the final name, so a
    // file that fails never replaces a good one.
    TACBrDownload& transfer = fftpdownload->fACBrDownload;
    transfer.OnDeliveryStart = [&body_hash] {
      body_hash.reset();
      // Without a hash the check reads the file back instead.
      try {
        body_hash = std::make_unique<Blake2b>(64);
      } catch (...) {
      }
    };
    transfer.OnDeliveryData = [&body_hash](std::string_view bytes) {
      if (body_hash) body_hash->Update(bytes);
    };
    const std::string signature_url = url + ".minisig";
    const int timeout_ms = window.settings.http_timeout_ms;
    const std::vector<std::string> public_keys = TrustedKeys(window.settings);
    const HttpProxy proxy = transfer.Proxy;
    const TransferLimits signature_limits = SmallFileTransferLimits(window.settings);
    transfer.AcceptDelivery = [&http, &body_hash, signature_url, timeout_ms, public_keys, file_name,
                               proxy, signature_limits, needs_signature,
                               expected](const std::string& partial_path) {
      const std::optional<std::string> digest =
          body_hash ? std::optional<std::string>(body_hash->Final()) : std::nullopt;
      if (expected) {
        const std::string problem = ContentProblem(partial_path, digest, *expected);
        Log("release check of ", file_name, ": ",
            problem.empty() ? "as listed" : "REFUSED, " + problem);
        if (!problem.empty()) return false;
      }
      if (!needs_signature) return true;
      const auto signature = FetchToMemory(http, signature_url, timeout_ms, kMaxSignatureBytes,
                                           proxy, signature_limits);
      if (!signature) {
        Log("signature ", signature_url, ": not delivered");
        return false;
      }
      const SignatureVerdict verdict =
          CheckFileSignatureWithKeys(partial_path, digest, *signature, public_keys, file_name);
      Log("signature of ", file_name, ": ", verdict.valid ? "valid" : "INVALID, " + verdict.reason);
      return verdict.valid;
    };
  }

  if (Sleeper* sleeper = window.services().sleeper) {
    fftpdownload->fACBrDownload.WaitBeforeResume = [sleeper](int milliseconds) {
      sleeper->Sleep(milliseconds);
    };
  }

  if (show) fftpdownload->view().Show();
  application.ProcessMessages();

  bool result = false;
  try {
    fftpdownload->BitBtn1Click(&window);
  } catch (...) {
    fftpdownload.reset();
    throw;
  }
  result = fftpdownload->completed && !fftpdownload->fACBrDownload.DeliveryRefused();
  fftpdownload.reset();
  return result;
}

}  // namespace

}  // namespace tarnpro
