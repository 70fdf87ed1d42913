// What the update routines tell the user or ask of them. The routines say
// which notice is due; the texts and the boxes belong to the windows.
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
};

}  // namespace tarnpro
