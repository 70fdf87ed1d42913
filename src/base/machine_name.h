// Who runs the launcher where: the computer's name, for what must stay the
// same at every start of one installation when nothing can be stored, and
// the user and the process, which tell the support log's lines of two PCs or
// sessions on one shared folder apart.
#pragma once

#include <string>

namespace tarnpro {

// The computer's name (Windows: its NetBIOS name; POSIX: the host name), ""
// when the system does not say. Never raises.
std::string MachineName();

// The logged-on user's name (Windows: GetUserNameW; POSIX: the account of
// the real user id), "" when the system does not say. Never raises.
std::string UserName();

// The running process's id.
unsigned long OwnProcessId();

}  // namespace tarnpro
