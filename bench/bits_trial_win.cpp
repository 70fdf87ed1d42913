// Windows' background transfer service (BITS) driven through
// IBackgroundCopyManager, for scripts/bench-bits.py: what it does with one
// download under Wine, printed as key=value lines the script reads.
//
//   bits_trial create NAME URL FILE [--priority foreground|high|normal|low]
//              [--proxy HOST:PORT] [--timeout S] [--retry-delay S]
//              [--no-progress-timeout S] [--suspend-after BYTES]
//   bits_trial attach NAME [--timeout S]   find the job by its name, resume it, wait
//   bits_trial cancel NAME                 cancel every job of that name
//
// create and attach print "progress ..." lines every 250 ms while the state
// or the byte count changes, then one "end ..." line: TRANSFERRED (the job
// completed, FILE written), ERROR (with the error's code and context, the
// job cancelled), TIMEOUT (the job left as it is) or SUSPENDED
// (--suspend-after reached, the job left suspended).
#include <windows.h>

#include <bits.h>
#include <bits2_5.h>
#include <bits5_0.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// A COM pointer released when it goes out of scope.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  // Copying is deleted because two holders of one pointer would each call Release for a single
  // reference.
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  // The address goes to calls that hand back an interface with a reference already added. Nothing
  // held before is released here, so pass it only from an empty ComPtr, as the callers below do.
  Interface** out() { return &pointer_; }
  void** out_void() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

// What ParseOptions read from the command line. The defaults stand for flags that were not given,
// and url and file are filled for create alone.
struct Options {
  std::wstring command;
  std::wstring name;
  std::wstring url;
  std::wstring file;
  std::wstring proxy;
  BG_JOB_PRIORITY priority = BG_JOB_PRIORITY_NORMAL;
  double timeout_seconds = 600;
  // A negative value means not given: Create then skips the matching call and the service's own
  // setting stays.
  long retry_delay_seconds = -1;
  long no_progress_timeout_seconds = -1;
  // Zero turns the check in Wait off.
  unsigned long long suspend_after = 0;
};

// The names stand in the numeric order of BG_JOB_STATE, which starts at 0:
// BG_JOB_STATE_TRANSFERRED is 6 and picks the seventh name. The order must not change. The cast to
// size_t turns a negative value into a huge one, so a single comparison sends anything out of
// range to UNKNOWN.
const char* StateName(BG_JOB_STATE state) {
  static const char* const names[] = {"QUEUED",      "CONNECTING",   "TRANSFERRING",
                                      "SUSPENDED",   "ERROR",        "TRANSIENT_ERROR",
                                      "TRANSFERRED", "ACKNOWLEDGED", "CANCELLED"};
  const auto index = static_cast<size_t>(state);
  return index < sizeof(names) / sizeof(names[0]) ? names[index] : "UNKNOWN";
}

const char* ContextName(BG_ERROR_CONTEXT context) {
  switch (context) {
    case BG_ERROR_CONTEXT_NONE:
      return "NONE";
    case BG_ERROR_CONTEXT_UNKNOWN:
      return "UNKNOWN";
    case BG_ERROR_CONTEXT_GENERAL_QUEUE_MANAGER:
      return "GENERAL_QUEUE_MANAGER";
    case BG_ERROR_CONTEXT_QUEUE_MANAGER_NOTIFICATION:
      return "QUEUE_MANAGER_NOTIFICATION";
    case BG_ERROR_CONTEXT_LOCAL_FILE:
      return "LOCAL_FILE";
    case BG_ERROR_CONTEXT_REMOTE_FILE:
      return "REMOTE_FILE";
    case BG_ERROR_CONTEXT_GENERAL_TRANSPORT:
      return "GENERAL_TRANSPORT";
    case BG_ERROR_CONTEXT_REMOTE_APPLICATION:
      return "REMOTE_APPLICATION";
  }
  // A context outside the cases above still gives the report line a value.
  return "OTHER";
}

// The match is exact and case-sensitive. When it fails, *priority keeps what it held.
bool ParsePriority(const std::wstring& text, BG_JOB_PRIORITY* priority) {
  static const struct {
    const wchar_t* name;
    BG_JOB_PRIORITY value;
  } table[] = {{L"foreground", BG_JOB_PRIORITY_FOREGROUND},
               {L"high", BG_JOB_PRIORITY_HIGH},
               {L"normal", BG_JOB_PRIORITY_NORMAL},
               {L"low", BG_JOB_PRIORITY_LOW}};
  for (const auto& row : table) {
    if (text == row.name) {
      *priority = row.value;
      return true;
    }
  }
  return false;
}

bool ParseOptions(int argc, wchar_t** argv, Options* options) {
  if (argc < 3) return false;
  options->command = argv[1];
  options->name = argv[2];
  int next = 3;
  if (options->command == L"create") {
    if (argc < 5) return false;
    options->url = argv[3];
    options->file = argv[4];
    next = 5;
  } else if (options->command != L"attach" && options->command != L"cancel") {
    return false;
  }
  // Flags are taken in pairs, so a flag with no value after it is left over and next stops short
  // of argc. For "create N U F --proxy", argc is 6 and next is 5: the loop does not run, and the
  // final comparison refuses the line.
  for (; next + 1 < argc; next += 2) {
    const std::wstring flag = argv[next];
    const wchar_t* value = argv[next + 1];
    if (flag == L"--priority") {
      if (!ParsePriority(value, &options->priority)) return false;
    } else if (flag == L"--proxy") {
      options->proxy = value;
    } else if (flag == L"--timeout") {
      options->timeout_seconds = std::wcstod(value, nullptr);
    } else if (flag == L"--retry-delay") {
      options->retry_delay_seconds = std::wcstol(value, nullptr, 10);
    } else if (flag == L"--no-progress-timeout") {
      options->no_progress_timeout_seconds = std::wcstol(value, nullptr, 10);
    } else if (flag == L"--suspend-after") {
      options->suspend_after = std::wcstoull(value, nullptr, 10);
    } else {
      return false;
    }
  }
  return next == argc;
}

std::string Narrow(const wchar_t* text) {
  if (text == nullptr) return {};
  // With a length of -1 the count includes the terminating zero: L"ab" gives 3, the string gets 3
  // bytes, and the resize below cuts it to 2. If the conversion fails, size is 0, the string is
  // one byte long, the second call writes nothing into it, and the result is empty.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  result.resize(result.size() - 1);
  // One report line per event: the service's texts end in CR LF.
  for (char& c : result) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return result;
}

void Report(const char* what, HRESULT result) {
  std::printf("%s hr=0x%08lx\n", what, static_cast<unsigned long>(result));
  // Output to a pipe is held in a buffer, so each line is flushed for the reading script to see it
  // as it happens.
  std::fflush(stdout);
}

// The error of a job in ERROR or TRANSIENT_ERROR, as one line's tail.
std::string ErrorText(IBackgroundCopyJob* job) {
  ComPtr<IBackgroundCopyError> error;
  // The service has no error object to give when the job is not in an error state.
  if (FAILED(job->GetError(error.out()))) return "error=none";
  BG_ERROR_CONTEXT context = BG_ERROR_CONTEXT_NONE;
  HRESULT code = S_OK;
  error->GetError(&context, &code);
  std::string text;
  char head[96];
  std::snprintf(head, sizeof(head), "error=0x%08lx context=%s", static_cast<unsigned long>(code),
                ContextName(context));
  text = head;
  // English is asked for whatever the user's language, which keeps the texts comparable between
  // machines.
  const LANGID language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  LPWSTR description = nullptr;
  // The descriptions are optional. If the service has none in this language, the line simply goes
  // without that key.
  if (SUCCEEDED(error->GetErrorDescription(language, &description))) {
    text += " description=\"" + Narrow(description) + "\"";
    // The service allocates the text with the COM task allocator and the caller owns it, so it is
    // freed once Narrow has made its copy.
    CoTaskMemFree(description);
  }
  LPWSTR context_text = nullptr;
  if (SUCCEEDED(error->GetErrorContextDescription(language, &context_text))) {
    text += " context_text=\"" + Narrow(context_text) + "\"";
    CoTaskMemFree(context_text);
  }
  ULONG errors = 0;
  if (SUCCEEDED(job->GetErrorCount(&errors))) text += " error_count=" + std::to_string(errors);
  return text;
}

struct Snapshot {
  BG_JOB_STATE state = BG_JOB_STATE_QUEUED;
  BG_JOB_PROGRESS progress{};
};

// State and progress come from two separate calls, the state first, so the byte count can be
// slightly newer than the state beside it.
Snapshot Look(IBackgroundCopyJob* job) {
  Snapshot snapshot;
  job->GetState(&snapshot.state);
  job->GetProgress(&snapshot.progress);
  return snapshot;
}

void PrintLine(const char* kind, double seconds, const Snapshot& snapshot,
               const std::string& tail) {
  // The service gives BG_SIZE_UNKNOWN until it learns the file's size. It is printed as -1 rather
  // than as the huge unsigned number it is.
  const auto total = snapshot.progress.BytesTotal;
  std::printf("%s t=%.3f state=%s bytes=%llu total=%lld%s%s\n", kind, seconds,
              StateName(snapshot.state),
              static_cast<unsigned long long>(snapshot.progress.BytesTransferred),
              total == BG_SIZE_UNKNOWN ? -1LL : static_cast<long long>(total),
              tail.empty() ? "" : " ", tail.c_str());
  std::fflush(stdout);
}

// Polls the job until it ends one way or another; see the header comment.
int Wait(IBackgroundCopyJob* job, const Options& options) {
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // Seconds since Wait began, from the performance counter: 2,500,000 ticks at 10,000,000 a second
  // give 0.25.
  auto elapsed = [&] {
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - start.QuadPart) /
           static_cast<double>(frequency.QuadPart);
  };
  Snapshot last;
  // Forces a line for the first look, which would otherwise count as unchanged when the job is
  // queued with 0 bytes, the same as the default snapshot.
  bool first = true;
  for (;;) {
    const Snapshot snapshot = Look(job);
    const double seconds = elapsed();
    const bool changed = first || snapshot.state != last.state ||
                         snapshot.progress.BytesTransferred != last.progress.BytesTransferred;
    if (changed) {
      // A transient error does not end the wait, because the service retries by itself, so its
      // text goes on the progress line. The text of a final error goes on the end line instead.
      const bool failing = snapshot.state == BG_JOB_STATE_TRANSIENT_ERROR;
      PrintLine("progress", seconds, snapshot, failing ? ErrorText(job) : std::string());
    }
    first = false;
    last = snapshot;
    if (snapshot.state == BG_JOB_STATE_TRANSFERRED) {
      // BITS keeps the data in a temporary file until Complete puts it under its final name, so a
      // transferred job succeeds only if this call does.
      const HRESULT completed = job->Complete();
      char tail[48];
      std::snprintf(tail, sizeof(tail), "complete_hr=0x%08lx",
                    static_cast<unsigned long>(completed));
      // The snapshot was taken before Complete, so the line says TRANSFERRED and not ACKNOWLEDGED.
      PrintLine("end", seconds, snapshot, tail);
      return SUCCEEDED(completed) ? 0 : 1;
    }
    if (snapshot.state == BG_JOB_STATE_ERROR) {
      // The error is read before the cancel, since a cancelled job is no longer in the error state
      // and has none to give.
      PrintLine("end", seconds, snapshot, ErrorText(job));
      job->Cancel();
      return 1;
    }
    // The job was ended from outside this loop, so there is nothing left to complete or cancel.
    if (snapshot.state == BG_JOB_STATE_CANCELLED || snapshot.state == BG_JOB_STATE_ACKNOWLEDGED) {
      PrintLine("end", seconds, snapshot, "");
      return 1;
    }
    // Tested after the final states, so a file that finishes between two looks ends as
    // TRANSFERRED. The stop is not exact: with a limit of 1000000, looks at 900000 and then
    // 1300000 bytes suspend the job at 1300000 or a little more.
    if (options.suspend_after > 0 && snapshot.progress.BytesTransferred >= options.suspend_after) {
      const HRESULT suspended = job->Suspend();
      char tail[48];
      std::snprintf(tail, sizeof(tail), "suspend_hr=0x%08lx",
                    static_cast<unsigned long>(suspended));
      // A fresh look, so that the line shows the state and byte count after the suspension.
      PrintLine("end", seconds, Look(job), tail);
      return 0;
    }
    // Checked once per look, so the wait can run about one poll past the limit. The job is not
    // touched and a later attach can find it by name. Status 2 sets this apart from a failure.
    if (seconds >= options.timeout_seconds) {
      PrintLine("end", seconds, snapshot, "timeout=1");
      return 2;
    }
    Sleep(250);
  }
}

// Which later interfaces the service's job answers to: the BITS version.
void ReportInterfaces(IBackgroundCopyJob* job) {
  static const struct {
    const char* name;
    const IID* iid;
  } table[] = {{"IBackgroundCopyJob2", &IID_IBackgroundCopyJob2},
               {"IBackgroundCopyJob3", &IID_IBackgroundCopyJob3},
               {"IBackgroundCopyJob4", &IID_IBackgroundCopyJob4},
               {"IBackgroundCopyJob5", &IID_IBackgroundCopyJob5},
               {"IBackgroundCopyJobHttpOptions", &IID_IBackgroundCopyJobHttpOptions}};
  std::printf("interfaces");
  for (const auto& row : table) {
    void* other = nullptr;
    const HRESULT result = job->QueryInterface(*row.iid, &other);
    std::printf(" %s=%s", row.name, SUCCEEDED(result) ? "yes" : "no");
    // A successful QueryInterface adds a reference, which has to be given back because only the
    // answer matters here.
    if (SUCCEEDED(result)) static_cast<IUnknown*>(other)->Release();
  }
  std::printf("\n");
  std::fflush(stdout);
}

// A new BITS job starts out suspended, so the file, priority, proxy and timings are all set before
// Resume lets it run. A setting the service refuses is reported and the trial goes on, but a
// failure to add the file or to resume cancels the job, so that no half-made one stays in the
// queue under this name.
int Create(IBackgroundCopyManager* manager, const Options& options) {
  GUID id{};
  ComPtr<IBackgroundCopyJob> job;
  HRESULT result = manager->CreateJob(options.name.c_str(), BG_JOB_TYPE_DOWNLOAD, &id, job.out());
  if (FAILED(result)) {
    Report("create_job_failed", result);
    return 1;
  }
  ReportInterfaces(job.get());
  // BITS wants a full local path.
  std::vector<wchar_t> full(32768);
  // A relative FILE is resolved here against this program's current directory, which the service's
  // process does not share. The buffer has room for the longest path Windows allows.
  GetFullPathNameW(options.file.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (FAILED(result = job->AddFile(options.url.c_str(), full.data()))) {
    Report("add_file_failed", result);
    job->Cancel();
    return 1;
  }
  Report("set_priority", job->SetPriority(options.priority));
  BG_JOB_PRIORITY priority = BG_JOB_PRIORITY_NORMAL;
  // Read back to show what the service actually holds, which may differ from what was asked.
  job->GetPriority(&priority);
  std::printf("priority_read_back=%d\n", static_cast<int>(priority));
  if (!options.proxy.empty()) {
    Report("set_proxy",
           job->SetProxySettings(BG_JOB_PROXY_USAGE_OVERRIDE, options.proxy.c_str(), nullptr));
  }
  if (options.retry_delay_seconds >= 0) {
    Report("set_retry_delay",
           job->SetMinimumRetryDelay(static_cast<ULONG>(options.retry_delay_seconds)));
  }
  if (options.no_progress_timeout_seconds >= 0) {
    Report("set_no_progress_timeout",
           job->SetNoProgressTimeout(static_cast<ULONG>(options.no_progress_timeout_seconds)));
  }
  if (FAILED(result = job->Resume())) {
    Report("resume_failed", result);
    job->Cancel();
    return 1;
  }
  return Wait(job.get(), options);
}

// Every job of this user whose display name is NAME, the newest last.
template <typename Visit>
int ForJobsNamed(IBackgroundCopyManager* manager, const std::wstring& name, Visit visit) {
  ComPtr<IEnumBackgroundCopyJobs> jobs;
  // Flag 0 lists the current user's jobs only.
  const HRESULT result = manager->EnumJobs(0, jobs.out());
  if (FAILED(result)) {
    Report("enum_jobs_failed", result);
    return 0;
  }
  ULONG count = 0;
  jobs->GetCount(&count);
  std::printf("jobs_listed=%lu\n", count);
  int found = 0;
  for (;;) {
    // Declared inside the loop so that each turn starts with an empty pointer, as out() needs, and
    // the previous job is released.
    ComPtr<IBackgroundCopyJob> job;
    ULONG fetched = 0;
    // The end of the list is S_FALSE, which is a success code, so the test is against S_OK and not
    // FAILED.
    if (jobs->Next(1, job.out(), &fetched) != S_OK || fetched != 1) break;
    LPWSTR display = nullptr;
    if (FAILED(job->GetDisplayName(&display))) continue;
    const bool same = name == display;
    CoTaskMemFree(display);
    if (same) {
      ++found;
      // The visitor borrows the job, which is released when this turn ends.
      visit(job.get());
    }
  }
  std::printf("jobs_named=%d\n", found);
  std::fflush(stdout);
  return found;
}

int Attach(IBackgroundCopyManager* manager, const Options& options) {
  // Stays 3 when no job has the name. Display names need not be unique: several matches are
  // resumed and waited for one after another, each with its own full timeout, and the status is
  // that of the last.
  int status = 3;
  const int found = ForJobsNamed(manager, options.name, [&](IBackgroundCopyJob* job) {
    // Printed before Resume, to show the state and byte count in which the job was found.
    PrintLine("found", 0, Look(job), "");
    Report("resume", job->Resume());
    status = Wait(job, options);
  });
  if (found == 0) std::printf("end state=NONE\n");
  return status;
}

// The status is 0 even when no job had the name. The jobs_named line tells how many were found.
int Cancel(IBackgroundCopyManager* manager, const Options& options) {
  ForJobsNamed(manager, options.name,
               [](IBackgroundCopyJob* job) { Report("cancel", job->Cancel()); });
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: bits_trial create|attach|cancel NAME ... (see the source)\n");
    return 64;
  }
  HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(result)) {
    Report("co_initialize_failed", result);
    return 1;
  }
  int status = 1;
  {
    ComPtr<IBackgroundCopyManager> manager;
    // The service runs in a process of its own, hence the local server context.
    result = CoCreateInstance(CLSID_BackgroundCopyManager, nullptr, CLSCTX_LOCAL_SERVER,
                              IID_IBackgroundCopyManager, manager.out_void());
    if (FAILED(result)) {
      Report("manager_failed", result);
    } else if (options.command == L"create") {
      status = Create(manager.get(), options);
    } else if (options.command == L"attach") {
      status = Attach(manager.get(), options);
    } else {
      status = Cancel(manager.get(), options);
    }
  }
  CoUninitialize();
  return status;
}
