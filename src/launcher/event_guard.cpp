/*
 * Turns whatever a handler throws into a HandlerEnd value. The answer of HandleUncaughtError
 * decides between going on and aborting, and the start-up timer adds a request to end on top of
 * the same call.
 */
#include "launcher/event_guard.h"

#include <stdexcept>

#include "launcher/views.h"
#include "syscheck/message_boxes.h"

namespace tarnpro {

HandlerEnd RunEventHandler(LauncherView& view, const std::string& executable_path,
                           const std::function<void()>& handler) {
  bool go_on = true;
  try {
    handler();
    return HandlerEnd::kCompleted;
  } catch (const std::exception& error) {
    go_on = HandleUncaughtError(view, executable_path, error);
  } catch (...) {
    go_on = HandleUncaughtError(view, executable_path, std::runtime_error("Unknown error"));
  }
  return go_on ? HandlerEnd::kErrorIgnored : HandlerEnd::kAbort;
}

HandlerEnd RunStartupTimerEvent(LauncherView& view, const std::string& executable_path,
                                const std::function<void()>& timer1_timer) {
  const HandlerEnd end = RunEventHandler(view, executable_path, timer1_timer);
  // An abort needs no request, because kAbort itself tells the caller to end.
  if (end == HandlerEnd::kErrorIgnored) view.RequestEnd();
  return end;
}

}  // namespace tarnpro
