// The launcher's side of the background mode: the start that leaves the
// update to a background transfer (or installs what one staged), and the
// background transfer's own run in a process without a window.
#pragma once

#include <memory>
#include <string>

#include "download/download_context.h"
#include "update/release_check.h"

namespace tarnpro {

class Tfprincipal;

// The argument TarnPro.exe gets when it runs as the background transfer of
// its folder. A start by the shop never has it.
inline constexpr const char* kBackgroundArgument = "--segundoplano";

// The foreground check before installing staged files: the shop waits on
// it, so it ends sooner than TEMPOVERIFICACAO when that is longer.
inline constexpr int kStagedCheckBudgetMs = 5000;

// Starts the background transfer of the base folder as a process of its own
// that outlives the launcher.
class BackgroundStarter {
 public:
  virtual ~BackgroundStarter() = default;
  virtual void StartBackgroundTransfer() = 0;
};

// True when this start runs in background mode: the update check on and not
// forced, the main program present, and SEGUNDOPLANO (else the publisher's
// default) on.
bool StartsInBackgroundMode(Tfprincipal& window);

// The start in background mode, after the dependency files. With staged
// archives or patches: the publication checked within kStagedCheckBudgetMs (no box when
// it does not complete), the usual question, in-use pass and install pass
// from the stage. Then, or at once when nothing is staged, the background
// transfer is started. True when the launch routine follows (every end but
// a suite program in use, which the user was told of).
bool BackgroundModeStart(Tfprincipal& window, const DownloadContext& download, RunRelease& release);

// The background transfer's run, in the process started with
// kBackgroundArgument: the window's state read as a start reads it (on a
// view that shows nothing), then the transfer when the update check is on.
void RunBackgroundTransfer(Tfprincipal& window);

#if defined(_WIN32)
// CreateProcessW of the launcher's own executable with kBackgroundArgument:
// no console, no window, below-normal priority, not waited for.
std::unique_ptr<BackgroundStarter> MakeSystemBackgroundStarter(const std::string& own_executable);
#endif

}  // namespace tarnpro
