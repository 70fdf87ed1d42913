// One publishing command at a time per server folder: an exclusive lock on a
// file of the staging area, held for the whole command. The system drops it
// when the process ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

namespace tarnpro::publish {

class ServerLock {
 public:
  // Takes the lock on the file at path (created when missing, with its
  // folder), waiting up to wait_ms while another command holds it. Raises
  // Error saying that another command is publishing when the wait runs out,
  // or why the file cannot be opened.
  ServerLock(const std::string& path, int wait_ms);
  ~ServerLock();
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

  // Removes the lock file as the lock is given up, so that a command that
  // made nothing leaves nothing; a command that waits for the lock then
  // takes a new file.
  void RemoveOnRelease() { remove_ = true; }

 private:
  std::string path_;
  bool remove_ = false;
  // The open file: a descriptor (POSIX) or a HANDLE (Windows).
  std::intptr_t handle_ = -1;
};

}  // namespace tarnpro::publish
