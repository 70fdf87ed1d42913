// The start-up sequence run once by Timer1: dependency files, then the update
// procedure or the launch routine, then the end request.
#pragma once

#include <functional>
#include <string>

namespace tarnpro {

class Tfprincipal;

// Runs one event handler of the launcher window under the general error
// handler. An error that escapes it is shown in the error dialog; Abort ends
// the program at once through end_program. When the user goes on and
// end_after_error is set (nothing is left to do after the handler), the
// application is asked to end instead of leaving an idle window open.
void RunEventHandler(Tfprincipal& window, const std::function<void()>& handler,
                     bool end_after_error, const std::function<void()>& end_program);

}  // namespace tarnpro
