// --dry-run: a command that changes the update server folder stages and
// checks its publication as always, prints what it would place, and places
// nothing (nor any key file).
#pragma once

namespace tarnpro::publish {

// True while a dry run is under way.
bool DryRunning();

// A dry run for the lifetime of the scope, when on.
class DryRunScope {
 public:
  explicit DryRunScope(bool on);
  ~DryRunScope();
  DryRunScope(const DryRunScope&) = delete;
  DryRunScope& operator=(const DryRunScope&) = delete;

 private:
  bool before_;
};

}  // namespace tarnpro::publish
