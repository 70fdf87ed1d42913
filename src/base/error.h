// The error the launcher "raises": it ends the handler it occurs in and is
// shown by the general error handler. The message is UTF-8.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnpro {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A write refused because the disk (or the user's share of it) is full. What
// was being written is removed before it goes on; the install pass tells the
// user once, passes the entry over and goes on, so the installed programs
// still start.
class DiskFullError : public Error {
 public:
  using Error::Error;
};

}  // namespace tarnpro
