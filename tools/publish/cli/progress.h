// The progress line of a long command: what it is doing and for how long,
// redrawn on standard error once a second, from the first second on (work
// that ends sooner shows nothing). Shown only at a terminal and without -q.
#pragma once

#include <memory>
#include <string>

namespace tarnpro::publish {

// Whether progress lines may be drawn at all (the program sets it when
// standard error is a terminal; tests leave it off).
void AllowProgress(bool allowed);
// -q: no progress line for this command.
void QuietProgress(bool quiet);

// True when standard error is an interactive terminal.
bool ErrorIsTerminal();

// Ctrl-C (and the console's close) stops the program at once, as before, but
// first says on standard error what it leaves behind.
void SayWhatAnInterruptLeaves();

// One step of long work, shown while it lasts; the innermost step shows.
class ProgressStep {
 public:
  explicit ProgressStep(std::string text);
  ~ProgressStep();
  ProgressStep(const ProgressStep&) = delete;
  ProgressStep& operator=(const ProgressStep&) = delete;

 private:
  struct Ticker;
  std::unique_ptr<Ticker> ticker_;
};

}  // namespace tarnpro::publish
