/*
 * Counts running processes by name without regard to ASCII case. The list is taken anew at each
 * call, so two calls can differ.
 */
#include "syscheck/process_check.h"

#include "syscheck/process_list.h"

namespace tarnpro {

std::string UpperAscii(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool ProcessNameMatches(const std::string& process_name, const std::string& wanted) {
  const std::string wanted_upper = UpperAscii(wanted);
  const std::size_t separator = process_name.find_last_of("\\/:");
  // A name without a separator goes straight to the whole-name comparison; "C:\Tarn\" has an empty
  // file-name part, which equals an empty wanted name.
  if (separator != std::string::npos &&
      UpperAscii(process_name.substr(separator + 1)) == wanted_upper) {
    return true;
  }
  return UpperAscii(process_name) == wanted_upper;
}

int RunningProcessCount(ProcessLister& lister, const std::string& wanted) {
  int count = 0;
  for (const std::string& name : lister.ExecutableNames()) {
    if (ProcessNameMatches(name, wanted)) ++count;
  }
  return count;
}

bool IsProcessRunning(ProcessLister& lister, const std::string& wanted) {
  return RunningProcessCount(lister, wanted) > 0;
}

}  // namespace tarnpro
