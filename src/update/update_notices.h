// What the update routines tell the user or ask of them. The routines say
// which notice is due; the texts, the boxes and the lines belong to the
// windows.
#pragma once

#include <string>

namespace tarnpro {

class UpdateNotices {
 public:
  virtual ~UpdateNotices() = default;
  // The suite's main program is not in the base folder.
  virtual void MainExecutableMissing() = 0;
  // No manifest arrived: no update can be checked.
  virtual void CannotCheckUpdates() = 0;
  // Asks whether the newer programs are to be installed; true for yes.
  virtual bool UpdateWanted() = 0;
  // A suite program (its entry name) is running, so the update stops.
  virtual void ProgramInUse(const std::string& entry_name) = 0;
  // A file could not be written for lack of space: what it needed is passed
  // over and the run goes on. Told once a run, however often it happens.
  virtual void DiskFull() = 0;

  // Where the update stands, for the launcher window's caption and status.
  // The archive of an entry is being unpacked.
  virtual void Unpacking() = 0;
  // The entry's new executable is being copied over the installed one.
  virtual void UpdatingFile(const std::string& entry_name) = 0;
  // The launcher's own new executable is being left for the hand-over.
  virtual void UpdatingLauncher() = 0;
  // The suite's main program is about to start.
  virtual void StartingSystem() = 0;
};

}  // namespace tarnpro
