// The start-up sequence run once by Timer1: dependency files, then the update
// procedure or the launch routine, then the end request.
#pragma once

#include <array>
#include <functional>
#include <string>

namespace tarnpro {

class Tfprincipal;

struct DependencyFile {
  const char* name;            // local file in the base folder
  const char* product_folder;  // server folder, before the platform folder
  bool signature_required;     // programs and libraries; not the definition file
};

// The database client files, in the order they are tested and fetched.
inline constexpr std::array<DependencyFile, 5> kDependencyFiles = {{
    {"gbak.exe", "firebird/", true},
    {"gfix.exe", "firebird/", true},
    {"fbclient.dll", "firebird/", true},
    {"sqlite3.dll", "sqlite/", true},
    {"sqlite3.def", "sqlite/", false},
}};

inline constexpr const char* kDependencyTitle = "Baixando Dependência";
inline constexpr const char* kCheckingUpdatesStatus = "Verificando Atualizações";

// product folder + platform folder name + "/" + file name.
std::string DependencyServerPath(const DependencyFile& file, const std::string& platform_folder);

// Runs one event handler of the launcher window under the general error
// handler. An error that escapes it is shown in the error dialog; Abort ends
// the program at once through end_program. When the user goes on and
// end_after_error is set (nothing is left to do after the handler), the
// application is asked to end instead of leaving an idle window open.
void RunEventHandler(Tfprincipal& window, const std::function<void()>& handler,
                     bool end_after_error, const std::function<void()>& end_program);

}  // namespace tarnpro
