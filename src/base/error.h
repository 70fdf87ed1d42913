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

}  // namespace tarnpro
