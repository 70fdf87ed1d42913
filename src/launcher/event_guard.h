// The general error handler around the launcher window's event handlers.
#pragma once

#include <functional>
#include <string>

namespace tarnpro {

class LauncherView;

// How an event handler ended.
enum class HandlerEnd {
  kCompleted,     // no error escaped it
  kErrorIgnored,  // an error escaped; the user chose OK (or Escape) to go on
  kAbort,         // an error escaped; the user chose Abort: end the program at once
};

// Runs the handler. An error that escapes it is shown by the general error
// handler's dialog (caption from the executable path); an error that is no
// std::exception is shown as "Unknown error". Never raises.
HandlerEnd RunEventHandler(LauncherView& view, const std::string& executable_path,
                           const std::function<void()>& handler);

// Runs Timer1's event. The start-up sequence runs only once, so after an
// error that the user let pass nothing is left to do: the end is requested,
// instead of leaving a window without controls open forever. Never raises.
HandlerEnd RunStartupTimerEvent(LauncherView& view, const std::string& executable_path,
                                const std::function<void()>& timer1_timer);

}  // namespace tarnpro
