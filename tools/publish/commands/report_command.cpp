// report: how far the fleet has come, from the web server's access logs.
#include <fstream>
#include <memory>
#include <optional>

#include "access_log.h"
#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "commands.h"
#include "file_output.h"
#include "fleet_report.h"
#include "fleet_report_text.h"
#include "server_layout.h"

namespace tarnpro::publish {

namespace {

// A log line longer than this is no request of the launcher's.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

// One access log read request by request, in the order it was written.
class LogStream {
 public:
  LogStream(const std::string& path, std::int64_t& unreadable)
      : path_(path), in_(PathFromUtf8(path), std::ios::binary), unreadable_(unreadable) {
    if (!in_) throw Error("Cannot read the log " + path);
    Advance();
  }
  const std::optional<LoggedRequest>& next() const { return next_; }

  // The next request of the update folder; nothing at the end.
  void Advance() {
    next_.reset();
    std::string line;
    while (std::getline(in_, line)) {
      if (line.size() > kMaxLineBytes) {
        ++unreadable_;
        continue;
      }
      next_ = ParseLogLine(line);
      if (!next_) {
        if (!line.empty()) ++unreadable_;
        continue;
      }
      // A busy server's log is mostly other sites.
      if (next_->path.starts_with("/downloads/")) return;
      next_.reset();
    }
    if (in_.bad()) throw Error("Cannot read the log " + path_);
  }

 private:
  std::string path_;
  std::ifstream in_;
  std::int64_t& unreadable_;
  std::optional<LoggedRequest> next_;
};

// Feeds the requests of all logs to the builder in time order: each log is
// in order already (a server writes it as requests end), so taking the
// earliest next request of all keeps one request per log in memory.
void ReadLogs(const std::vector<std::string>& logs, FleetReportBuilder& builder,
              std::int64_t& unreadable) {
  std::vector<std::unique_ptr<LogStream>> streams;
  for (const std::string& log : logs)
    streams.push_back(std::make_unique<LogStream>(log, unreadable));
  for (;;) {
    LogStream* earliest = nullptr;
    for (const auto& stream : streams) {
      if (stream->next() && (!earliest || stream->next()->time < earliest->next()->time)) {
        earliest = stream.get();
      }
    }
    if (!earliest) return;
    builder.Add(*earliest->next());
    earliest->Advance();
  }
}

// The release file in force and the archives' sizes, from the folder.
FleetFacts FolderFacts(const std::string& server) {
  FleetFacts facts;
  if (!FolderExists(server)) throw Error("Server folder not found: " + server);
  const std::string release = ServerFile(server, kReleasePath);
  if (FileExists(release)) facts.release = ParseRelease(ReadWholeFile(release));
  for (const char* entry : kEntryNames) {
    for (const std::string& version : ArchivedVersions(server, entry)) {
      if (auto size = FileSizeOf(ServerFile(server, ArchivePath(entry, version)))) {
        facts.archive_sizes[ArchivePath(entry, version)] = *size;
      }
    }
  }
  return facts;
}

int RunReport(const ParsedOptions& options, const Context& context) {
  std::vector<std::string> logs = options.operands;
  if (const std::string first = options.Optional("--log"); !first.empty()) {
    logs.insert(logs.begin(), first);
  }
  if (logs.empty()) throw UsageError("Name at least one access log with --log");
  const std::string since = options.Optional("--since");
  if (!since.empty() && !DayStart(since)) throw UsageError("--since takes a day as YYYY-MM-DD");
  const std::string server = options.Optional("--server");
  const FleetFacts facts = server.empty() ? FleetFacts{} : FolderFacts(server);
  std::int64_t unreadable = 0;
  FleetReportBuilder builder(facts, since);
  ReadLogs(logs, builder, unreadable);
  const FleetReport report = builder.Finish();
  PrintFleetReport(report, context.out);
  if (unreadable > 0) {
    context.err << unreadable
                << " line(s) of the logs are in neither the combined nor the common format\n";
  }
  if (const std::string html = options.Optional("--html"); !html.empty()) {
    std::string title;
    for (const std::string& log : logs) title += (title.empty() ? "" : ", ") + LocalFileName(log);
    PlaceFile(html, FleetReportPage(report, title));
    context.out << "Page written to " << html << "\n";
  }
  return 0;
}

}  // namespace

const Command kReportCommand = {
    "report",
    "tell how far the installations have come, from access logs",
    "Usage: tarnpro-publish report --log ACCESS.LOG [ACCESS.LOG...] [--since YYYY-MM-DD]\n"
    "                              [--server DIR] [--html FILE]\n"
    "Reads the web server's access logs (nginx's combined format, or the common\n"
    "format) and prints per day: the installations that asked (told apart by the\n"
    "id their launcher sends, else by address), the versions they run, how far\n"
    "each rollout has reached (offered, fetched, installed), patch and archive\n"
    "downloads and the bytes patches saved, and the signs of trouble: an\n"
    "installation that fetched a patch and then the archive, one that read the\n"
    "manifest and release file of a version offered to it but never its files,\n"
    "one that asks for a halted version's archive.\n"
    "  --log FILE     an access log; more logs may follow as operands\n"
    "  --since DAY    leave out the days before DAY\n"
    "  --server DIR   the update server folder: its release file tells the\n"
    "                 rollouts in force and the halted versions (without it no\n"
    "                 version counts as offered or halted), its archives their sizes\n"
    "  --html FILE    also write the report as one HTML page with its charts\n"
    "                 (nothing on it comes from the network)\n"
    "Exit status: 0 done, 1 a log or the folder cannot be read, 2 wrong command line.\n",
    {"--log", "--since", "--server", "--html"},
    {},
    RunReport};

}  // namespace tarnpro::publish
