// Whether a program with a given executable file name is running.
#pragma once

#include <string>
#include <vector>

namespace tarnpro {

class ProcessLister;

// Upper-case form: only a..z become A..Z.
std::string UpperAscii(const std::string& text);

// True when the process name matches the wanted name: its file-name part
// (after the last "\", "/" or ":") first, then the whole name, both compared
// in upper-case form.
bool ProcessNameMatches(const std::string& process_name, const std::string& wanted);

// Number of running processes whose name matches.
int RunningProcessCount(ProcessLister& lister, const std::string& wanted);

// RunningProcessCount > 0.
bool IsProcessRunning(ProcessLister& lister, const std::string& wanted);

}  // namespace tarnpro
